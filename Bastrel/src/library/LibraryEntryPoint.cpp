#include <Zor/VersionInfo.h>

#include "library/LoadOrder.h"
#include "ModuleQuery.h"

namespace Zor
{

namespace
{
// The library's entry point, run once when it is loaded, after every object of the load order:
// the library's version record is read from the record the module carries. A failed read
// leaves 80.0.0 and empty names.
struct LibraryEntryPoint
{
    LibraryEntryPoint() { s_BastrelVersionInfo.updateFromResource(ModuleQuery::self()); }
} s_LibraryEntryPoint ZOR_LOAD_ORDER(ZOR_LOAD_ENTRY_POINT);
} // namespace

} // namespace Zor
