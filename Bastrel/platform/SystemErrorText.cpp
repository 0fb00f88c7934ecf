#include "SystemErrorText.h"

#include <Zor/CharsetConverter.h>

#include <clocale>
#include <cstring>
#include <locale.h>

namespace Zor
{

namespace
{

bool isUtf8(const std::string& In_Text)
{
    CharsetConverter check;
    if (!check.open(CHARSET_UTF8, CHARSET_UCS4, '?', FILTER_NONE))
        return false;
    unsigned char scratch[256];
    uint32_t in = 0;
    while (in < In_Text.size())
    {
        uint32_t out = 0;
        const CSReturnCodes result =
            check.convert(reinterpret_cast<const unsigned char*>(In_Text.data()), in,
                          static_cast<uint32_t>(In_Text.size()), scratch, out, sizeof scratch);
        if (result != CS_OK && result != CS_OUTPUT_FULL)
            return false;
    }
    return true;
}

} // namespace

bool SystemErrorText::lookup(int In_nCode, std::string& Out_Text)
{
    // A number the C library does not know gets a made-up "Unknown error" text: no message.
    if (strerrorname_np(In_nCode) == nullptr)
        return false;
    char buffer[512];
    Out_Text = strerror_r(In_nCode, buffer, sizeof buffer);
    if (isUtf8(Out_Text))
        return true;
    // The locale's text is in another charset; the C locale's text is plain ASCII.
    const locale_t plain = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (plain == static_cast<locale_t>(nullptr))
        return false;
    Out_Text = strerror_l(In_nCode, plain);
    freelocale(plain);
    return true;
}

} // namespace Zor
