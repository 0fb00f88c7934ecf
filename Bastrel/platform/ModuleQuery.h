#pragma once

#include <Zor/ModuleHandle.h>

#include <cstddef>
#include <cstdint>

namespace Zor
{

// The version record a module carries (the stand-in of its version resource).
struct ModuleVersionRecord
{
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    // Both point into the module's image and stay valid while it is loaded.
    const char* productName = nullptr;
    const char* fileDescription = nullptr;
};

// Questions about loaded modules, answered by the dynamic loader.
class ModuleQuery
{
public:
    // The module that contains the address; null when none does.
    static ModuleHandle ofAddress(const void* In_pAddress);

    // The module of this library.
    static ModuleHandle self();

    // The running program's module.
    static ModuleHandle program();

    // Copies the module's full path into the buffer (cut to fit, always terminated);
    // false when the module is unknown or the buffer is empty.
    static bool getFileName(ModuleHandle In_hModule, char* In_pBuffer, size_t In_nSize);

    // Reads the version record the module carries; false when it has none.
    static bool findVersionRecord(ModuleHandle In_hModule, ModuleVersionRecord& In_Record);
};

} // namespace Zor
