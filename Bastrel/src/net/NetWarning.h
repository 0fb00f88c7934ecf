#pragma once

#include <Zor/LogModule.h>

#include "LastError.h"

#include <cstdint>

namespace Zor
{

// Logs a warning of the connection classes with the thread's last error kept as it was: their
// callers read it after the call that failed.
template <class... Args>
void netWarning(const char* In_pFile, int In_nLine, const char* In_pFormat, Args... In_Args)
{
    const uint32_t saved = LastError::get();
    // A text without arguments goes in as an argument: it is never read as a format.
    if constexpr (sizeof...(Args) == 0)
        LogModule::_LOG(LOG_TYPE_WARNING, In_pFile, In_nLine, LOG_INFO, "%s", In_pFormat);
    else
        LogModule::_LOG(LOG_TYPE_WARNING, In_pFile, In_nLine, LOG_INFO, In_pFormat, In_Args...);
    LastError::set(saved);
}

} // namespace Zor
