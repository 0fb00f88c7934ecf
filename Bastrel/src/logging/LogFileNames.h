#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zor::LogFileNames
{
// One entry of a folder listing.
struct Entry
{
    std::string sName;
    uint64_t nSize;
    int64_t nModified; // nanoseconds since 1970
};

// The time stamp of a rotated file: YYYY-MM-DDThh-mm-ss of a UTC time in ms since 1601.
std::string timeStamp(uint64_t In_nMilliseconds);
// True when In_sName is In_sBase + "." + time stamp + any "[n]" + In_sExtension. An empty base
// accepts any base name. Crash reports and other files that merely start with the base name and
// end with the extension do not match.
bool isRotatedName(const std::string& In_sName, const std::string& In_sBase,
                   const std::string& In_sExtension);
// The regular files of a folder (not directories, not symbolic links); false when the folder
// cannot be read.
bool listFolder(const std::string& In_sFolder, std::vector<Entry>& Out_Entries);

} // namespace Zor::LogFileNames
