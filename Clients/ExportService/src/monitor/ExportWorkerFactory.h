#pragma once

#include <Zor/Uuid.h>

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

namespace Zor::Vyr
{

class SearchMonitor;

// One piece of a job's work as the search monitor hands it to a worker.
struct WorkerOrder
{
    // Worker modes.
    enum Mode
    {
        Page = 0,
        Export = 1,
        Count = 2,
    };

    int mode = Count;
    // The page size (count and page workers); 0 for an export.
    int count = 0;
    // The offset of the page; 0 otherwise.
    int offset = 0;
    // The batch of an export worker.
    QList<Zor::Uuid> ids;
    // The monitor's number of the worker: its signals reach the monitor tagged with it.
    quint64 serial = 0;
};

// Makes the workers of a search monitor. The monitor asks for each worker in its own thread,
// holding no lock; the worker lives in that thread and runs its work in a thread of its own.
// The service makes export workers that talk to the recording system; tests make stand-ins.
class ExportWorkerFactory
{
public:
    virtual ~ExportWorkerFactory() = default;

    // A new worker for the order, not started, its signals connected to the monitor (through
    // SearchMonitor::connectWorker); null when none can be made. The worker reads stopFlag, which
    // the monitor keeps until the worker object is gone.
    virtual QThread* createWorker(SearchMonitor& monitor, const WorkerOrder& order,
                                  const std::atomic<bool>* stopFlag) = 0;
    // The monitor has stored the page of this worker: its work is done.
    virtual void setWorkFinished(QThread* worker) = 0;
};

} // namespace Zor::Vyr
