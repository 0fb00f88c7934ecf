#pragma once

namespace Zor
{

// A loaded module (the program or a shared library) named by its base address: the
// stand-in of a module instance handle.
using ModuleHandle = const void*;

} // namespace Zor
