#pragma once

#include <Zor/Vyr/CoreExport.h>

namespace Zor::Vyr
{

// Names the calling thread for debuggers and process tools (ps, top, gdb); the system keeps
// the first 15 bytes. A null name does nothing.
ZOR_CORE_EXPORT void SetCurrentThreadName(const char* name);

} // namespace Zor::Vyr
