/*
 * Obtains the 32 bytes of the key store's default key. load picks the source: with no key file
 * configured it joins the two built-in halves, otherwise it relies on loadFile, which accepts raw
 * bytes or hexadecimal text. A file that fails is reported on stderr and yields Unusable, with no
 * fallback.
 */
#include "crypto/DefaultKeyMaterial.h"
#include "text/AsciiDigits.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// The two halves of the built-in key, kept apart; the key is assembled only when asked for.
const unsigned char s_FirstHalf[16] = {0x06, 0x9a, 0xb8, 0x03, 0x4c, 0xe5, 0xf8, 0xef,
                                       0x7b, 0x77, 0x82, 0xd1, 0xd9, 0x80, 0xed, 0xb5};
const unsigned char s_SecondHalf[16] = {0x1d, 0x6e, 0xe6, 0x6b, 0x1a, 0x05, 0x64, 0xa6,
                                        0x90, 0x08, 0x67, 0xac, 0xec, 0xc8, 0xe8, 0x85};

// A key file is small; anything larger is not a key file.
constexpr size_t s_nMaxFileSize = 4096;

bool isBlank(char In_c)
{
    return In_c == ' ' || In_c == '\t' || In_c == '\r' || In_c == '\n';
}

// Reads 64 hexadecimal digits with optional white space around them.
bool parseHex(const char* In_pText, size_t In_nLength,
              unsigned char (&In_Key)[DefaultKeyMaterial::s_nKeySize])
{
    size_t begin = 0;
    size_t end = In_nLength;
    while (begin < end && isBlank(In_pText[begin]))
        ++begin;
    while (end > begin && isBlank(In_pText[end - 1]))
        --end;
    // Exactly 64 characters must remain after trimming, so a line break between the digits makes
    // the text too long and it is refused.
    if (end - begin != 2 * DefaultKeyMaterial::s_nKeySize)
        return false;
    for (size_t i = 0; i < DefaultKeyMaterial::s_nKeySize; ++i)
    {
        const int high = hexDigitValue(In_pText[begin + 2 * i]);
        const int low = hexDigitValue(In_pText[begin + 2 * i + 1]);
        // A negative value marks a character that is no hexadecimal digit. Since earlier rounds
        // have already written key bytes, the partial key is wiped before giving up.
        if (high < 0 || low < 0)
        {
            OPENSSL_cleanse(In_Key, sizeof In_Key);
            return false;
        }
        // The first digit of a pair is the high one: "3f" becomes 3 * 16 + 15 = 63.
        In_Key[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return true;
}
} // namespace

void DefaultKeyMaterial::builtIn(unsigned char (&In_Key)[s_nKeySize])
{
    memcpy(In_Key, s_FirstHalf, sizeof s_FirstHalf);
    memcpy(In_Key + sizeof s_FirstHalf, s_SecondHalf, sizeof s_SecondHalf);
}

// In_pError is written only on failure, so read it only after a false result.
bool DefaultKeyMaterial::loadFile(const char* In_pPath, unsigned char (&In_Key)[s_nKeySize], char* In_pError,
                                  size_t In_nErrorSize)
{
    // Clearing first means that a file that cannot be opened or has the wrong size leaves zeros,
    // not an earlier key.
    OPENSSL_cleanse(In_Key, sizeof In_Key);
    const int fd = open(In_pPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        snprintf(In_pError, In_nErrorSize, "cannot open the key file %s: %s", In_pPath, strerror(errno));
        return false;
    }
    // The extra byte tells a file of exactly 4096 bytes from a larger one: a length of 4097 is
    // refused without reading the rest.
    char text[s_nMaxFileSize + 1];
    size_t length = 0;
    for (;;)
    {
        const ssize_t got = read(fd, text + length, sizeof text - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
        if (length == sizeof text)
            break;
    }
    close(fd);

    bool ok = false;
    // The size alone decides: 32 bytes are taken as raw even if all of them are hexadecimal
    // digits. A raw key followed by a line break has 33 bytes, goes to parseHex and is refused.
    if (length == s_nKeySize)
    {
        memcpy(In_Key, text, s_nKeySize);
        ok = true;
    }
    else
        ok = length <= s_nMaxFileSize && parseHex(text, length, In_Key);
    // The file text holds the key in readable form, so it is wiped whatever the outcome.
    OPENSSL_cleanse(text, sizeof text);
    if (!ok)
        snprintf(In_pError, In_nErrorSize, "the key file %s holds neither 32 bytes nor 64 hexadecimal digits",
                 In_pPath);
    return ok;
}

DefaultKeyMaterial::Source DefaultKeyMaterial::load(unsigned char (&In_Key)[s_nKeySize])
{
    const char* path = getenv(s_pKeyFileVariable);
    // A variable that is set but empty counts as not set and selects the built-in key.
    if (!path || !*path)
    {
        builtIn(In_Key);
        return BuiltIn;
    }
    char error[512];
    if (loadFile(path, In_Key, error, sizeof error))
        return KeyFile;
    // Runs while the library loads, before any log sink exists.
    fprintf(stderr, "%s: %s; the key store has no default key\n", s_pKeyFileVariable, error);
    // In_Key holds zeros here, not a key, so the caller has to look at the result before using the
    // bytes.
    return Unusable;
}

} // namespace Zor
