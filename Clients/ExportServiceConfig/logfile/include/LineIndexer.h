#pragma once

#include "LineIndex.h"

#include <cstddef>
#include <cstdint>

namespace Zor::Vyr
{

// Builds a LineIndex from a file's bytes given chunk by chunk.
class LineIndexer
{
public:
    // Records an entry for every multiple of In_nIndexEvery lines (at least 1).
    explicit LineIndexer(uint64_t In_nIndexEvery);

    // Takes the next bytes of the file.
    void feed(const char* In_pData, size_t In_nSize);
    // The index of everything fed so far.
    const LineIndex& index() const { return m_index; }
    // Hands the index over; the indexer starts empty again.
    LineIndex take();

    // Line feeds in a buffer.
    static uint64_t countLineFeeds(const char* In_pData, size_t In_nSize);

private:
    uint64_t m_nIndexEvery;
    // The line-feed count at which the next entry's line begins after its line feed.
    uint64_t m_nNextMark;
    LineIndex m_index;
};

} // namespace Zor::Vyr
