#pragma once

#include <Zor/DateTimeStruct.h>

#include <cstdint>

namespace Zor
{

// The fixed-width pieces of a log line and the cleaning of its message text.
class LogLineText
{
public:
    // Width of the time text "YY-MM-DD hh:mm:ss,mmm".
    static constexpr int s_nTimeWidth = 21;
    // Width of the thread-id column " nnnnnnnn ".
    static constexpr int s_nThreadIdWidth = 10;
    // The mark that ends a cut message.
    static constexpr char s_Overflow[] = "<overflow>";
    // Its length.
    static constexpr int s_nOverflowLength = sizeof s_Overflow - 1;

    // The current UTC time in milliseconds since 1601-01-01, from the precise clock.
    static uint64_t nowMs1601();

    // Writes the time text (21 characters, no terminator) for milliseconds since 1601-01-01,
    // broken into fields by the scratch structure.
    static void formatTime(char* In_pOut, uint64_t In_nMs1601, DateTimeStruct& In_Scratch);

    // Writes " %8u " for the id (10 characters for ids below 10^8); returns the length.
    static int formatThreadId(char* In_pOut, uint32_t In_nId);

    // Replaces control characters (except tab) in the text by escapes ("\n", "\r", "\xHH") so
    // that a message cannot begin a line of its own. The text grows in place up to
    // In_nMaxLength; when it does not fit it is cut and In_bOverflow set. Returns the new length.
    static int escapeControls(char* In_pText, int In_nLength, int In_nMaxLength, bool& In_bOverflow);
};

} // namespace Zor
