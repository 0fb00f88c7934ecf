#pragma once

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>
#include <Zor/String.h>

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>

namespace Zor::Vyr
{

// What the application object keeps running for each job: an object that the application
// creates in its own thread, hands to an owner thread of its own, starts and re-starts there
// (after every configuration reload) and stops cooperatively when the job leaves the
// configuration or the service closes. The job's search monitor is one.
class JobMonitor : public QObject
{
    Q_OBJECT

public:
    // The monitor of the job, logging through the named logger with the header "<name>/<job id>".
    JobMonitor(const QString& jobId, const char* loggerName);
    ~JobMonitor() override;

    // The job id.
    const QString& jobId() const { return m_jobId; }
    // The monitor's logger.
    virtual Zor::LogObject* logObject();
    // The header of the monitor's log lines.
    virtual const Zor::String& logHeader() const { return m_logHeader; }

    // Runs in the monitor's thread: (re)starts its polling after the interval, when monitoring
    // starts and after every configuration change.
    virtual void startPolling(int milliseconds) = 0;

    // From any thread: the monitor is to end its work soon (stop starting workers, ask its workers
    // to end); its thread's event loop is ended next and may wait only a bounded time for it.
    void requestStop() { m_stopRequested.store(true); }
    // True once a stop was requested.
    bool isStopRequested() const { return m_stopRequested.load(); }

private:
    QString m_jobId;
    Zor::String m_logHeader;
    Zor::IRefObject<Zor::LogObject> m_logger;
    std::atomic<bool> m_stopRequested{false};
};

// Makes the monitor of a job, in the application's thread; null when it cannot.
using JobMonitorFactory = std::function<JobMonitor*(const QString& jobId)>;

} // namespace Zor::Vyr
