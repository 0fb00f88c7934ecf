#pragma once

#include "JobMonitor.h"
#include "SQLiteDatabase.h"

namespace Zor::Vyr
{

// The monitor each job gets until the search monitor takes its place: it opens the job's state
// database (creating it for a new job) and keeps it open while the job is configured; it does not
// poll or export anything.
class JobDatabaseMonitor : public JobMonitor
{
    Q_OBJECT

public:
    // Opens the job's database, in the creating thread.
    explicit JobDatabaseMonitor(const QString& jobId);
    // Closes the database.
    ~JobDatabaseMonitor() override;

    // Nothing to poll.
    void startPolling(int milliseconds) override;

    // True when the database was opened.
    bool isDatabaseOpen() const { return m_bOpen; }

private:
    SQLiteDatabase m_database;
    bool m_bOpen = false;
};

} // namespace Zor::Vyr
