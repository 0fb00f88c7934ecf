#pragma once

#include <Zor/LogModule.h>

#include <cstring>

namespace ZorTest
{

// True when the line a sink is given is the logging front end's report of a slow sink
// ("LOGOUTPUT TOOK n ms", "LOGFILE WRITING TOOK n ms"). On a loaded machine it may follow any
// line, so a sink that captures the lines a test looks at skips it.
inline bool isSlowSinkReport()
{
    const char* text = Zor::LogModule::s_pBuffer + Zor::LogModule::s_Offset;
    const auto startsWith = [&](const char* In_pStart)
    {
        const size_t length = std::strlen(In_pStart);
        return static_cast<size_t>(Zor::LogModule::s_StrLen) >= length &&
               std::memcmp(text, In_pStart, length) == 0;
    };
    return startsWith("LOGOUTPUT TOOK ") || startsWith("LOGFILE WRITING TOOK ");
}

} // namespace ZorTest
