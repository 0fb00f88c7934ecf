#pragma once

#include <Zor/ModuleHandle.h>
#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

// The version of a module: numbers and names, read from the version record the module carries.
class VersionInfo
{
public:
    // The record of the running program, or null until one is built with the current-program flag.
    static VersionInfo* s_pCurrentExeVersion;

    // Zeros, empty names, no module file name.
    VersionInfo();
    // Stores the values; with In_bCurrentProgram the record becomes s_pCurrentExeVersion; with a
    // module it then reads that module's version record (updateFromResource).
    VersionInfo(ModuleHandle In_hModule, uint32_t In_nMajor, uint32_t In_nMinor, uint32_t In_nBuild,
                bool In_bCurrentProgram, const String& In_sProductName, const String& In_sFileDescription);
    // Copies numbers, names and the module file name (each record owns its copy).
    VersionInfo(const VersionInfo& In_Other);
    // Copies numbers, names and the module file name.
    VersionInfo& operator=(const VersionInfo& In_Other);
    // Frees the module file name; the current program's record clears s_pCurrentExeVersion.
    ~VersionInfo();

    // Compares major, then minor, then build: -1, 0 or 1.
    int compare(const VersionInfo& In_Other) const;
    // (major & 0xFFFF) * 65536 + (minor & 0xFF) * 256 + (build & 0xFF); 80.0.0 gives 0x500000.
    uint32_t getVersion() const;
    // major * 10000 + minor * 100 + build; 80.5.0 gives 800500.
    uint32_t getVersionR() const;
    // Reads the module's file name and version record; false (numbers unchanged) without a record.
    bool updateFromResource(ModuleHandle In_hModule);

    // The running program's module, for the current program's record.
    static ModuleHandle programModule();

    // Major version.
    uint32_t m_nMajor = 0;
    // Minor version.
    uint32_t m_nMinor = 0;
    // Build number.
    uint32_t m_nBuild = 0;
    // Product name.
    String m_sProductName;
    // File description.
    String m_sFileDescription;
    // Full path of the module whose record was read; null until then.
    char* m_pModuleFileName = nullptr;

    // Size of the module file name buffer.
    static constexpr size_t s_nModuleFileNameSize = 4096;
};

// The version record of this library: 80.0.0 with empty names at load, then read from the
// library's own record by its entry point.
extern VersionInfo s_BastrelVersionInfo;

} // namespace Zor
