#pragma once

#include <QMainWindow>

namespace Zor::Vyr
{

// The program's one window.
class FerrowConfigGUI : public QMainWindow
{
    Q_OBJECT

public:
    explicit FerrowConfigGUI(QWidget* parent = nullptr);
    ~FerrowConfigGUI() override;
};

} // namespace Zor::Vyr
