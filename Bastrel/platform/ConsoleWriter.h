#pragma once

#include <cstddef>

namespace Zor
{

// Writes whole log lines to a standard stream (the stand-in of the console handles).
// It never raises SIGPIPE and never waits long on a stalled pipe, socket or terminal: a line
// that cannot be written in time is dropped, and while the stream stays stalled further
// lines are dropped without waiting.
class ConsoleWriter
{
public:
    // A writer for the file descriptor (1 or 2).
    explicit ConsoleWriter(int In_nFd);

    // True when the descriptor was a terminal when the writer was made.
    bool isTerminal() const { return m_bTerminal; }

    // Writes the prefix (may be empty) and then the data; false when not everything was written.
    bool write(const char* In_pPrefix, size_t In_nPrefixLength, const char* In_pData, size_t In_nLength);

    // The terminal escape sequence for a console text attribute (7 white, 8 grey, 1 blue,
    // 9 bright blue, 4 red, 12 bright red, 6 dark yellow, 15 bright white).
    static const char* attributeSequence(int In_nAttribute);

    // The longest wait for a stream that accepts no data, in milliseconds.
    static constexpr int s_nWaitLimitMs = 100;
    // The longest time one line may take on a slow reader, in milliseconds.
    static constexpr int s_nLineLimitMs = 1000;

private:
    int m_nFd;
    bool m_bTerminal;
    bool m_bStalled = false;
};

} // namespace Zor
