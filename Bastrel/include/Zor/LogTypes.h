#pragma once

#include <cstdint>

namespace Zor
{

// Severity of a log entry; an entry passes a threshold when its severity is >= the threshold.
enum LogSeverity : uint32_t
{
    LOG_TRACE = 0,
    LOG_DEBUG = 1,
    LOG_INFO = 2,
    LOG_ALWAYS = 3,
    LOG_DISABLED = 4
};

// Kind of a log entry; only information (1) and "A" (4) entries are filtered by severity.
enum LogEntryType : uint32_t
{
    LOG_TYPE_X = 0,
    LOG_TYPE_INFO = 1,
    LOG_TYPE_WARNING = 2,
    LOG_TYPE_ERROR = 3,
    LOG_TYPE_A = 4
};

} // namespace Zor
