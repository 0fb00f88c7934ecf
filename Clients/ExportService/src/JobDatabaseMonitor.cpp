#include "JobDatabaseMonitor.h"

namespace Zor::Vyr
{

JobDatabaseMonitor::JobDatabaseMonitor(const QString& jobId)
    : JobMonitor(jobId, "SearchMonitor"), m_database(jobId)
{
    // A failure is logged by the database; the job then simply has no state yet.
    m_bOpen = m_database.open();
}

JobDatabaseMonitor::~JobDatabaseMonitor()
{
    m_database.close();
}

void JobDatabaseMonitor::startPolling(int /*milliseconds*/) {}

} // namespace Zor::Vyr
