#include "monitor/JobMonitor.h"

#include <Zor/Vyr/StringConversion.h>

namespace Zor::Vyr
{

JobMonitor::JobMonitor(const QString& jobId, const char* loggerName)
    : m_jobId(jobId), m_logHeader(toZorString(QLatin1String(loggerName) + QLatin1Char('/') + jobId)),
      // Fetched here, in the creating thread: the monitor's thread and others only read it.
      m_logger(Zor::LogObject::getLogObject(Zor::String(loggerName)))
{
}

JobMonitor::~JobMonitor() = default;

Zor::LogObject* JobMonitor::logObject()
{
    return m_logger.ptr();
}

} // namespace Zor::Vyr
