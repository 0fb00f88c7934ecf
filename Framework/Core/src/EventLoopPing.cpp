/*
 * Logs a sign of life on construction and then re-arms a one-shot timer, so the messages continue
 * only while the thread's event loop runs.
 */
#include <Zor/Vyr/EventLoopPing.h>

#include "FrameworkLog.h"

#include <QTimer>

namespace Zor::Vyr
{

EventLoopPing::EventLoopPing(const QString& name, int interval)
    : QObject(nullptr), m_name(name), m_interval(interval)
{
    speak();
}

void EventLoopPing::speak()
{
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "[EventLoopPing] " << m_name << " is alive!";
    QTimer::singleShot(m_interval, this, &EventLoopPing::speak);
}

} // namespace Zor::Vyr
