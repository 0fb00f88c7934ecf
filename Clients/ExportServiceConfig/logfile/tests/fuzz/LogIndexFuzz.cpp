// libFuzzer target of the log page's line indexer: the input is a file read in chunks. Its first
// two bytes choose the index spacing and the chunk size, so that entries fall anywhere in a chunk,
// several in one and across chunk ends.
#include "LineIndexer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint64_t every = 1 + data[0] % 64;
    const size_t chunk = 1 + data[1];
    const char* file = reinterpret_cast<const char*>(data + 2);
    const size_t length = size - 2;

    Zor::Vyr::LineIndexer indexer(every);
    for (size_t at = 0; at < length; at += chunk)
        indexer.feed(file + at, std::min(chunk, length - at));
    const Zor::Vyr::LineIndex index = indexer.take();

    // The total is the number of line feeds; the size is the file's.
    const uint64_t lineFeeds = static_cast<uint64_t>(std::count(file, file + length, '\n'));
    if (index.lineFeeds != lineFeeds || index.size != length ||
        index.endsWithLineFeed != (length == 0 || file[length - 1] == '\n'))
        __builtin_trap();
    // One entry for every multiple of the spacing whose line begins after a line feed, each at
    // the start of its line, in order.
    uint64_t expectedLine = every == 1 ? 2 : every;
    uint64_t count = 0;
    for (const Zor::Vyr::LineIndex::Entry& entry : index.entries)
    {
        if (entry.line != expectedLine || entry.offset == 0 || entry.offset > length || file[entry.offset - 1] != '\n')
            __builtin_trap();
        const uint64_t before = static_cast<uint64_t>(std::count(file, file + entry.offset, '\n'));
        if (before != entry.line - 1)
            __builtin_trap();
        if (index.lookup(entry.line - 1).offset != entry.offset)
            __builtin_trap();
        expectedLine += every;
        ++count;
    }
    const uint64_t expected = lineFeeds == 0 ? 0 : (lineFeeds + 1) / every - (every == 1 ? 1 : 0);
    if (count != expected)
        __builtin_trap();
    return 0;
}
