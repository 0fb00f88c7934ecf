#pragma once

#include "widgets/TabWidget.h"

namespace Zor::Vyr
{

class JobTabBar;

// The tab widget of the jobs: one page per job, on a JobTabBar.
class JobTabWidget : public TabWidget
{
    Q_OBJECT

public:
    explicit JobTabWidget(QWidget* parent = nullptr);
    ~JobTabWidget() override;

    // The bar that draws inactive jobs in bold and takes tab colours.
    JobTabBar* jobTabBar() const;
};

} // namespace Zor::Vyr
