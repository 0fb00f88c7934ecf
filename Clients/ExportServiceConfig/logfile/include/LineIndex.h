#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace Zor::Vyr
{

// Where every IndexEvery-th line of a file begins, so that a page anywhere in a file of any
// size is read from a nearby offset instead of from the start.
struct LineIndex
{
    // One entry: the line numbered `line` (counting from 1) begins at byte `offset`.
    struct Entry
    {
        uint64_t line = 0;
        uint64_t offset = 0;
    };

    // Ordered by line; every line number is a multiple of the spacing.
    std::vector<Entry> entries;
    // Line feeds in the indexed bytes.
    uint64_t lineFeeds = 0;
    // Bytes indexed.
    uint64_t size = 0;
    // True when the last indexed byte is a line feed (or nothing was indexed).
    bool endsWithLineFeed = true;
    // Identity of the indexed file (device and inode), to notice a rotated log.
    uint64_t device = 0;
    uint64_t inode = 0;

    // Lines in the file: a last line without a line feed counts.
    uint64_t lineCount() const { return lineFeeds + (endsWithLineFeed ? 0 : 1); }

    // Where to start reading for the line with index In_nLine (counting from 0): the index of
    // the line that begins at the returned offset (0 and 0 before the first entry).
    struct Start
    {
        uint64_t line = 0;
        uint64_t offset = 0;
    };
    Start lookup(uint64_t In_nLine) const;

    // True when the file still is the indexed one: the same inode and not shorter. A rotated
    // or truncated log must be indexed again before offsets of this index are used.
    bool describes(const QString& In_FileName) const;
};

} // namespace Zor::Vyr
