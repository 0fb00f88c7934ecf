#pragma once

#include "monitor/ExportWorkerFactory.h"

namespace Zor::Vyr
{

// The service's workers: export workers that talk to the recording system.
class WebServiceWorkerFactory : public ExportWorkerFactory
{
public:
    QThread* createWorker(SearchMonitor& monitor, const WorkerOrder& order,
                          const std::atomic<bool>* stopFlag) override;
    void setWorkFinished(QThread* worker) override;
};

} // namespace Zor::Vyr
