#pragma once

#include "WaitLimit.h"

#include <chrono>
#include <thread>

namespace Zor::Testing
{

// Polls In_Condition every In_nPollMilliseconds for at most In_nMilliseconds; true when it came true.
template <class F>
bool waitUntil(F In_Condition, int In_nMilliseconds = ZorTest::s_nWaitLimitMs, int In_nPollMilliseconds = 5)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nMilliseconds);
    while (!In_Condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return In_Condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(In_nPollMilliseconds));
    }
    return true;
}

} // namespace Zor::Testing
