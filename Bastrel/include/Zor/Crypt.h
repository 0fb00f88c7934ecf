#pragma once

#include <cstdint>

namespace Zor
{

class String;
class Section;

// The library's small cipher interface: a byte range ciphered in blocks of a fixed size, and a
// keyed 64-bit check value (the validation value) of a text or a section tree.
class Crypt
{
public:
    // The digits of the validation key: 0-9 and A-V (base 32).
    static const char baseChars[33];

    // Nothing to set up.
    Crypt() = default;
    // Copies nothing.
    Crypt(const Crypt&) {}
    // Copies nothing.
    Crypt& operator=(const Crypt&) { return *this; }
    // Releases the cipher.
    virtual ~Crypt() = default;

    // Bytes per block.
    virtual unsigned int getBlockSize() = 0;
    // Enciphers In_nLength bytes from In_pIn into Out_pOut (the ranges may be the same).
    virtual void encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) = 0;
    // Deciphers In_nLength bytes from In_pIn into Out_pOut (the ranges may be the same).
    virtual void decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) = 0;

    // The same as getBlockSize.
    unsigned int getFrameSize() { return getBlockSize(); }
    // The validation value of the text's bytes.
    uint64_t getValidationValue(const String& In_sText);
    // The validation value of the tree: its name, each value's key and text, then each child.
    uint64_t getValidationValue(const Section& In_Section);
    // The validation value of the text in base 32 without leading zeros.
    String getValidationKey(const String& In_sText);
    // The validation value of the tree in base 32 without leading zeros.
    String getValidationKey(const Section& In_Section);

protected:
    // Folds bytes into a validation value with this object's cipher.
    class ValidationState
    {
    public:
        // Starts with everything zero.
        explicit ValidationState(Crypt& In_Cipher) : m_Cipher(In_Cipher) {}
        // Feeds bytes.
        void add(const char* In_pBytes, uint32_t In_nLength);
        // Feeds the String's bytes.
        void add(const String& In_sText);
        // Ciphers what is left and answers the value.
        uint64_t finish();

    private:
        void foldBlock();

        Crypt& m_Cipher;
        unsigned char m_Accumulator[8] = {};
        char m_Buffer[8] = {};
        unsigned int m_nFill = 0;
    };

    // The value in base 32 with the digits of baseChars.
    static String toBase32(uint64_t In_nValue);
};

} // namespace Zor
