#include "text/NumberValueText.h"

#include <Zor/NumberText.h>

namespace Zor::NumberValueText
{

bool readWhole(const String& In_sText, bool& Out_bNegative, uint64_t& Out_nMagnitude)
{
    Out_bNegative = false;
    Out_nMagnitude = 0;
    const uint32_t size = In_sText.size();
    if (size == 0)
        return true;
    uint32_t used = 0;
    if (size > 1 && In_sText[0u] == '-')
    {
        // Negative values are decimal only; the magnitude is read unsigned so that the most
        // negative value of the type survives the round trip through its text.
        Out_bNegative = true;
        Out_nMagnitude = convU64(In_sText.c_str() + 1, 10, &used);
        return used == size - 1;
    }
    // StrToInt stops before a digit that would overflow, so an overlong number is not used whole.
    Out_nMagnitude = convU64(In_sText.c_str(), 0, &used);
    return used == size;
}

} // namespace Zor::NumberValueText
