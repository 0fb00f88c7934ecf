/*
 * Makes the time stamps of rotated log files, recognises such names again and lists the folder
 * that holds them. The functions keep no state between calls. timeStamp and isRotatedName are two
 * sides of one format: a name is taken apart from its end, first the extension, then the bracketed
 * numbers, then the stamp, and what is left is the base.
 */
#include "logging/LogFileNames.h"

#include <Zor/DateTimeStruct.h>

#include <cctype>
#include <cstdio>
#include <dirent.h>
#include <sys/stat.h>

namespace Zor::LogFileNames
{

std::string timeStamp(uint64_t In_nMilliseconds)
{
    DateTimeStruct time;
    time.millisecondsFromZero(In_nMilliseconds);
    char text[32];
    // The result has to keep the 19-character shape that stampAt tests; with another layout
    // isRotatedName would no longer know new files.
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u-%02u-%02u", time.years(), time.months(), time.days(),
             time.hours(), time.minutes(), time.seconds());
    return text;
}

namespace
{

bool digits(const std::string& In_sText, size_t In_nAt, size_t In_nCount)
{
    // A count of 0 within the text gives true, so the caller has to rule out empty brackets
    // itself.
    if (In_nAt + In_nCount > In_sText.size())
        return false;
    for (size_t i = 0; i < In_nCount; ++i)
        if (!isdigit(static_cast<unsigned char>(In_sText[In_nAt + i])))
            return false;
    return true;
}

// The stamp "YYYY-MM-DDThh-mm-ss" at In_nAt.
bool stampAt(const std::string& In_sText, size_t In_nAt)
{
    static const char s_Shape[] = "dddd-dd-ddTdd-dd-dd";
    if (In_nAt + sizeof s_Shape - 1 > In_sText.size())
        return false;
    for (size_t i = 0; i < sizeof s_Shape - 1; ++i)
    {
        const char c = In_sText[In_nAt + i];
        // isdigit is undefined for negative values, which a plain char above 0x7F can be, hence
        // the cast.
        if (s_Shape[i] == 'd' ? !isdigit(static_cast<unsigned char>(c)) : c != s_Shape[i])
            return false;
    }
    return true;
}

} // namespace

bool isRotatedName(const std::string& In_sName, const std::string& In_sBase, const std::string& In_sExtension)
{
    constexpr size_t StampLength = 19;
    if (In_sName.size() < In_sExtension.size() + StampLength + 1 ||
        In_sName.compare(In_sName.size() - In_sExtension.size(), In_sExtension.size(), In_sExtension) != 0)
        return false;
    const size_t end = In_sName.size() - In_sExtension.size();
    // Any number of "[n]" before the extension.
    size_t stop = end;
    while (stop > 0 && In_sName[stop - 1] == ']')
    {
        // For "[12]" with '[' at index 30, stop is 34 and digits gets index 31 and count 2; "[]"
        // fails because 32 > 31.
        const size_t open = In_sName.rfind('[', stop - 1);
        if (open == std::string::npos || open + 2 > stop - 1 || !digits(In_sName, open + 1, stop - 2 - open))
            return false;
        stop = open;
    }
    if (stop < StampLength + 1 || !stampAt(In_sName, stop - StampLength) ||
        In_sName[stop - StampLength - 1] != '.')
        return false;
    const size_t baseLength = stop - StampLength - 1;
    if (In_sBase.empty())
        return baseLength > 0;
    // The length must match too: base "app" (3) refuses a name whose base part is "app.old" (7).
    return baseLength == In_sBase.size() && In_sName.compare(0, baseLength, In_sBase) == 0;
}

bool listFolder(const std::string& In_sFolder, std::vector<Entry>& Out_Entries)
{
    Out_Entries.clear();
    DIR* dir = opendir(In_sFolder.empty() ? "." : In_sFolder.c_str());
    if (!dir)
        return false;
    std::string path = In_sFolder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    const size_t prefix = path.size();
    while (dirent* entry = readdir(dir))
    {
        if (entry->d_name[0] == '.' &&
            (entry->d_name[1] == '\0' || (entry->d_name[1] == '.' && entry->d_name[2] == '\0')))
            continue;
        // Cuts the previous name off, so one string serves the whole loop.
        path.resize(prefix);
        path += entry->d_name;
        struct stat info;
        // A link is no file of the log's, whatever it points to: neither packed nor counted.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        Out_Entries.push_back(
            {entry->d_name, static_cast<uint64_t>(info.st_size),
             static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec});
    }
    closedir(dir);
    return true;
}

} // namespace Zor::LogFileNames
