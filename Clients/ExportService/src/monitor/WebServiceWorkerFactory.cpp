/*
 * Builds the web service worker for an order and connects it to its monitor under the order's
 * serial, leaving the start to the caller.
 */
#include "monitor/WebServiceWorkerFactory.h"

#include "monitor/SearchMonitor.h"
#include "worker/ZorWebService.h"

namespace Zor::Vyr
{

QThread* WebServiceWorkerFactory::createWorker(SearchMonitor& monitor, const WorkerOrder& order,
                                               const std::atomic<bool>* stopFlag)
{
    auto* worker =
        new ZorWebService(monitor.jobId(), order.mode, order.count, order.offset, order.ids, stopFlag);
    monitor.connectWorker(worker, order.serial);
    return worker;
}

void WebServiceWorkerFactory::setWorkFinished(QThread* worker)
{
    // The cast gives null for a null or different worker, which is then ignored.
    if (auto* webService = qobject_cast<ZorWebService*>(worker))
        webService->setWorkFinished(true);
}

} // namespace Zor::Vyr
