/*
 * Computes a 64-bit validation value over text by ciphering it in blocks and XORing the outputs
 * into an accumulator, and writes such values in base 32. Text goes through add, which calls
 * foldBlock for each full buffer; finish folds what is left and assembles the number.
 */
#include <Zor/Crypt.h>

#include <Zor/String.h>

#include <cstring>

namespace Zor
{

const char Crypt::baseChars[33] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

void Crypt::ValidationState::add(const char* In_pBytes, uint32_t In_nLength)
{
    for (uint32_t i = 0; i < In_nLength; ++i)
    {
        // The fill level carries over between calls, so adding "ab" and then "c" gives the same
        // value as adding "abc".
        m_Buffer[m_nFill++] = In_pBytes[i];
        if (m_nFill == sizeof m_Buffer)
        {
            foldBlock();
            m_nFill = 0;
        }
    }
}

void Crypt::ValidationState::add(const String& In_sText)
{
    add(In_sText.c_str(), In_sText.size());
}

void Crypt::ValidationState::foldBlock()
{
    // The buffer keeps its bytes: a short last block is ciphered with the rest of the one before.
    char output[8] = {};
    m_Cipher.encrypt(output, m_Buffer, sizeof m_Buffer);
    for (size_t i = 0; i < sizeof m_Accumulator; ++i)
        m_Accumulator[i] ^= static_cast<unsigned char>(output[i]);
}

uint64_t Crypt::ValidationState::finish()
{
    // Only a partly filled buffer needs another fold; text that ends on a block boundary, or no
    // text, adds none.
    if (m_nFill != 0)
    {
        foldBlock();
        m_nFill = 0;
    }
    uint64_t value = 0;
    // Accumulator byte 0 ends up as the lowest byte of the value.
    for (size_t i = sizeof m_Accumulator; i-- > 0;)
        value = (value << 8) | m_Accumulator[i];
    return value;
}

uint64_t Crypt::getValidationValue(const String& In_sText)
{
    ValidationState state(*this);
    state.add(In_sText);
    return state.finish();
}

String Crypt::getValidationKey(const String& In_sText)
{
    return toBase32(getValidationValue(In_sText));
}

String Crypt::toBase32(uint64_t In_nValue)
{
    // 64 bits at 5 bits a digit need at most 13 digits.
    char digits[16];
    size_t count = 0;
    // Testing at the end makes zero come out as "0". Digits arrive lowest first, hence the
    // reversal below: 34 yields '2' then '1' and becomes "12".
    do
    {
        digits[count++] = baseChars[In_nValue & 31];
        In_nValue >>= 5;
    } while (In_nValue != 0);
    String text;
    for (size_t i = count; i-- > 0;)
        text += digits[i];
    return text;
}

} // namespace Zor
