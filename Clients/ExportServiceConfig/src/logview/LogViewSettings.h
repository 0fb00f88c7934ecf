#pragma once

namespace Zor::Vyr
{

// The log page's settings (group "Logfile" of the program's settings), read at every use; a
// missing key, or a value below 1, gives the default.
struct LogViewSettings
{
    // Lines per page ("DisplayCount", 1000).
    static int displayCount();
    // Spacing of the line index's entries in lines ("IndexEvery", 1000).
    static int indexEvery();
    // Bytes per read of the indexing thread ("ReadBufferSize", 4096).
    static int readBufferSize();
    // Lines of the search per batch ("ParseDisplayCount", 1000).
    static int parseDisplayCount();
};

} // namespace Zor::Vyr
