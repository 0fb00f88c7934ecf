#pragma once

#include "WaitLimit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

namespace ZorTest
{

// Runs the main thread's events until the condition holds or the time is up; the result of the
// condition at the end.
inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = s_nWaitLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition())
    {
        if (clock.elapsed() > milliseconds)
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// Runs the main thread's events for the given time.
inline void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

} // namespace ZorTest
