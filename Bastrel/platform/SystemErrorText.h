#pragma once

#include <string>

namespace Zor
{

// Stands in for the system's message table of error codes: the C library's text of an errno number.
class SystemErrorText
{
public:
    // The message of an errno number in UTF-8 (the locale's text when that is UTF-8, otherwise the
    // English text); false when the system has no message for the number.
    static bool lookup(int In_nCode, std::string& Out_Text);
};

} // namespace Zor
