// The job widget's "Job Overview" page: the job's statistics and error list as the service writes
// them into the job database. The page is placed here; its views come with the job overview.

#include "jobs/JobWidget.h"

#include <QVBoxLayout>

namespace Zor::Vyr
{

void JobWidget::buildOverviewPage()
{
    m_overviewPage = new QWidget(this);
    m_overviewPage->setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationJobOverview"));
    new QVBoxLayout(m_overviewPage);
    addTab(m_overviewPage, QStringLiteral("Job Overview"));

    // What a statistics poll reads reaches the views through the job's own signals.
    connect(this, &JobWidget::downloadStatusChanged, this, &JobWidget::onDownloadStatusChanged);
    connect(this, &JobWidget::collectStatusChanged, this, &JobWidget::onCollectStatusChanged);
    connect(this, &JobWidget::downloadStatisticChanged, this, &JobWidget::onDownloadStatisticChanged);
    connect(this, &JobWidget::nextExecutionChanged, this, &JobWidget::onNextExecutionChanged);
    connect(this, &JobWidget::refreshErrorMessages, this, &JobWidget::onRefreshErrorMessages);
    connect(this, &JobWidget::singleFinishedChanged, this, &JobWidget::onSingleFinishedChanged);
}

void JobWidget::updateErrorButtonText() {}

void JobWidget::onDownloadStatusChanged(int current, int count)
{
    Q_UNUSED(current);
    Q_UNUSED(count);
}

void JobWidget::onCollectStatusChanged(int current, int count)
{
    Q_UNUSED(current);
    Q_UNUSED(count);
}

void JobWidget::onDownloadStatisticChanged(const QSettingsMap& settings)
{
    Q_UNUSED(settings);
}

void JobWidget::onNextExecutionChanged(qlonglong time)
{
    Q_UNUSED(time);
}

void JobWidget::onUpdateStatistics() {}

void JobWidget::onShowHideErrors() {}

void JobWidget::onErrorMessagesReset() {}

void JobWidget::onSaveErrorMessages() {}

void JobWidget::onRefreshErrorMessages(const ErrorMap& errors)
{
    Q_UNUSED(errors);
}

void JobWidget::onSingleFinishedChanged(bool status)
{
    Q_UNUSED(status);
}

void JobWidget::onPreviousErrorMessages() {}

void JobWidget::onNextErrorMessages() {}

} // namespace Zor::Vyr
