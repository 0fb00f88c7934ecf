// The job widget's "Job Overview" page: the job's statistics and error list as the service writes
// them into the job database, polled by the page itself.

#include "jobs/JobWidget.h"

#include "jobs/JobOverviewPage.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/ModelEnums.h>

namespace Zor::Vyr
{

void JobWidget::buildOverviewPage()
{
    // Made apart and then added: laying out widgets already inside the main window walks the
    // window's whole focus chain for each of them, which with many jobs grows with the square.
    m_overview = new JobOverviewPage(jobDatabase, jobSettings);
    addTab(m_overview, QStringLiteral("Job Overview"));

    m_overview->setJobActiveQuery(
        [this]() { return m_status->currentData(Qt::UserRole).toInt() == ModelJobStatus::Activate; });
    m_overview->setOnlyTtlQuery([this]()
                                { return m_exportItem->currentIndex() == ModelExportItem::TTLOnly; });
    // Switching the job off goes through the status box, so that the main window hears of it.
    connect(m_overview, &JobOverviewPage::deactivateJob, this,
            [this]()
            {
                const int index = m_status->findData(int(ModelJobStatus::Deactivate), Qt::UserRole);
                m_status->setCurrentIndex(index);
            });
    connect(m_overview, &JobOverviewPage::saveJobSettings, this, &JobWidget::saveJobSettings);
    connect(m_overview, &JobOverviewPage::connectionStatusChanged, this, &JobWidget::connectionStatusChanged);
    connect(m_overview, &JobOverviewPage::collectStatusChanged, this, &JobWidget::collectStatusChanged);
    connect(m_overview, &JobOverviewPage::downloadStatusChanged, this, &JobWidget::downloadStatusChanged);
    connect(m_overview, &JobOverviewPage::downloadStatisticChanged, this,
            &JobWidget::downloadStatisticChanged);
    connect(m_overview, &JobOverviewPage::nextExecutionChanged, this, &JobWidget::nextExecutionChanged);
    connect(m_overview, &JobOverviewPage::singleFinishedChanged, this, &JobWidget::singleFinishedChanged);
    connect(m_overview, &JobOverviewPage::refreshErrorMessages, this, &JobWidget::refreshErrorMessages);
    connect(this, &TabWidget::languageChanged, m_overview, &JobOverviewPage::updateTexts);
}

} // namespace Zor::Vyr
