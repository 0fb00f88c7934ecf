#pragma once

#include <cstddef>

struct ZorModuleVersionRecord;

namespace Zor
{

// A loaded module (the program or a shared library) named by its base address: the
// stand-in of a module instance handle.
using ModuleHandle = const void*;

// Questions about loaded modules, answered by the dynamic loader.
class ModuleQuery
{
public:
    // The module that contains the address; null when none does.
    static ModuleHandle ofAddress(const void* In_pAddress);

    // The running program's module.
    static ModuleHandle program();

    // Copies the module's full path into the buffer (cut to fit, always terminated);
    // false when the module is unknown or the buffer is empty.
    static bool getFileName(ModuleHandle In_hModule, char* In_pBuffer, size_t In_nSize);

    // The version record the module itself carries; null when it has none.
    static const ZorModuleVersionRecord* findVersionRecord(ModuleHandle In_hModule);
};

} // namespace Zor
