#pragma once

#include <Zor/LogModule.h>
#include <Zor/SSLError.h>
#include <Zor/String.h>

#include <openssl/err.h>

namespace Zor::SSLLog
{

// The TLS code logs under one source name.
constexpr const char* Source = "SSLByteStream";

template <class... Args>
void error(const char* In_pFormat, Args... In_Args)
{
    // A text without arguments goes in as an argument: it is never read as a format.
    if constexpr (sizeof...(Args) == 0)
        LogModule::_LOG(LOG_TYPE_ERROR, Source, 0, LOG_INFO, "%s", In_pFormat);
    else
        LogModule::_LOG(LOG_TYPE_ERROR, Source, 0, LOG_INFO, In_pFormat, In_Args...);
}

template <class... Args>
void warning(const char* In_pFormat, Args... In_Args)
{
    // A text without arguments goes in as an argument: it is never read as a format.
    if constexpr (sizeof...(Args) == 0)
        LogModule::_LOG(LOG_TYPE_WARNING, Source, 0, LOG_INFO, "%s", In_pFormat);
    else
        LogModule::_LOG(LOG_TYPE_WARNING, Source, 0, LOG_INFO, In_pFormat, In_Args...);
}

// The text of the error the last operation left (the queue is cleared before each one), then
// the queue drained, so the next line cannot name a stale error.
inline String takeErrorText()
{
    String text = GetLastSSLErrorText();
    ERR_clear_error();
    return text;
}

} // namespace Zor::SSLLog
