#pragma once

// Marks a class or function of libZor.Core as visible to programs and other libraries, so
// that typeinfo (thrown and caught exceptions, dynamic casts) is one object across modules.
#define ZOR_CORE_EXPORT __attribute__((visibility("default")))
