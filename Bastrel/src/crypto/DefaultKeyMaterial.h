#pragma once

#include <cstddef>

namespace Zor
{

// The bytes of the key store's default key. An installation may name its own key in a file
// through the environment variable "ZOR_KEYSTORE_KEY_FILE" (32 raw bytes, or 64 hexadecimal
// digits with optional white space around them); without it the library's built-in key
// applies. The key itself is never written anywhere (errors name only the file).
class DefaultKeyMaterial
{
public:
    // Key size in bytes.
    static constexpr size_t s_nKeySize = 32;
    // The variable that names the key file.
    static constexpr const char* s_pKeyFileVariable = "ZOR_KEYSTORE_KEY_FILE";

    // Where the key came from.
    enum Source
    {
        BuiltIn,
        KeyFile,
        // The key file named cannot be used: there is no default key (never the built-in one
        // in its place, so nothing is enciphered with a key the installation did not choose).
        Unusable
    };

    // Fills the key from the configured file or the built-in bytes.
    static Source load(unsigned char (&In_Key)[s_nKeySize]);

    // Fills the key from the file; on failure writes the reason to In_pError (at most
    // In_nErrorSize bytes) and leaves the key zeroed.
    static bool loadFile(const char* In_pPath, unsigned char (&In_Key)[s_nKeySize], char* In_pError,
                         size_t In_nErrorSize);

    // Fills the key with the built-in bytes.
    static void builtIn(unsigned char (&In_Key)[s_nKeySize]);
};

} // namespace Zor
