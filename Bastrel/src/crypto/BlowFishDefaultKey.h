#pragma once

#include <cstddef>

namespace Zor
{

// The key text of BlowFish's default constructor. An installation may name its own in a file
// through the environment variable "ZOR_BLOWFISH_KEY_FILE" (1 to 56 bytes; one line break at the
// end is not part of it); without it the library's built-in text applies. Read once, at first use;
// the text itself is never written anywhere (errors name only the file).
class BlowFishDefaultKey
{
public:
    // Longest key text.
    static constexpr size_t s_nMaxLength = 56;
    // The variable that names the key file.
    static constexpr const char* s_pKeyFileVariable = "ZOR_BLOWFISH_KEY_FILE";

    // The key text and its length; null when the file named cannot be used (then there is no default
    // key, never the built-in one in its place).
    static const char* get(size_t& Out_nLength);

    // Reads the key text from the file into Out_pKey (room for s_nMaxLength bytes); on failure writes
    // the reason to Out_pError and answers 0.
    static size_t loadFile(const char* In_pPath, char* Out_pKey, char* Out_pError, size_t In_nErrorSize);
};

} // namespace Zor
