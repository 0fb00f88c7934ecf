/*
 * Installs a JobTabBar at construction; jobTabBar() casts without a check and relies on that bar
 * staying in place.
 */
#include "window/JobTabWidget.h"

#include "window/JobTabBar.h"

namespace Zor::Vyr
{

JobTabWidget::JobTabWidget(QWidget* parent) : TabWidget(parent)
{
    auto* bar = new JobTabBar(this);
    bar->setObjectName(QStringLiteral("JobTabBar"));
    setTabBar(bar);
}

JobTabWidget::~JobTabWidget() = default;

JobTabBar* JobTabWidget::jobTabBar() const
{
    return static_cast<JobTabBar*>(tabBar());
}

} // namespace Zor::Vyr
