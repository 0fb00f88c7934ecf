/*
 * Maps a line, counted from 0, to the nearest indexed place at or before it, and tells whether a
 * file on disk can still be the one the index describes.
 */
#include "LineIndex.h"

#include <QFile>

#include <algorithm>

#include <sys/stat.h>

namespace Zor::Vyr
{

LineIndex::Start LineIndex::lookup(uint64_t In_nLine) const
{
    // Entry line L begins the line with index L - 1.
    const auto after =
        std::upper_bound(entries.begin(), entries.end(), In_nLine,
                         [](uint64_t line, const Entry& entry) { return line < entry.line - 1; });
    if (after == entries.begin())
        return {};
    const Entry& entry = *(after - 1);
    return {entry.line - 1, entry.offset};
}

bool LineIndex::describes(const QString& In_FileName) const
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(In_FileName).constData(), &info) != 0)
        return false;
    // An equal or larger size passes, so a log that was only appended to still matches.
    return static_cast<uint64_t>(info.st_dev) == device && static_cast<uint64_t>(info.st_ino) == inode &&
           static_cast<uint64_t>(info.st_size) >= size;
}

} // namespace Zor::Vyr
