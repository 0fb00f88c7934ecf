/*
 * Supplies the default key text, from a file named by the environment or else from the built-in
 * text. The first call of get constructs the one Loaded object, which makes that choice and, for a
 * file, lets loadFile read and check it. Later calls return the same buffer, so changing the
 * variable or the file afterwards has no effect.
 */
#include "crypto/BlowFishDefaultKey.h"

#include <openssl/crypto.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Zor
{

namespace
{
// The built-in key text.
constexpr char s_BuiltIn[] = "Bs7r!kQ2";

struct Loaded
{
    char key[BlowFishDefaultKey::s_nMaxLength];
    size_t length = 0;
    bool usable = false;

    Loaded()
    {
        const char* path = getenv(BlowFishDefaultKey::s_pKeyFileVariable);
        if (!path || !*path)
        {
            // The terminating zero of the literal is not part of the key.
            length = sizeof s_BuiltIn - 1;
            memcpy(key, s_BuiltIn, length);
            usable = true;
            return;
        }
        char error[512];
        length = BlowFishDefaultKey::loadFile(path, key, error, sizeof error);
        usable = length != 0;
        if (!usable)
            fprintf(stderr, "%s: %s; BlowFish has no default key\n", BlowFishDefaultKey::s_pKeyFileVariable,
                    error);
    }
    ~Loaded() { OPENSSL_cleanse(key, sizeof key); }
};
} // namespace

size_t BlowFishDefaultKey::loadFile(const char* In_pPath, char* Out_pKey, char* Out_pError,
                                    size_t In_nErrorSize)
{
    // With O_NONBLOCK, opening a named pipe that has no writer returns at once instead of hanging
    // the process.
    const int fd = open(In_pPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        snprintf(Out_pError, In_nErrorSize, "cannot open the key file %s: %s", In_pPath, strerror(errno));
        return 0;
    }
    // One byte more than a key and its line break, to tell a file that is too long.
    char text[s_nMaxLength + 3];
    size_t length = 0;
    // read may deliver less than asked for, so the loop goes on until the end of the file or a
    // full buffer of 59 bytes.
    while (length < sizeof text)
    {
        const ssize_t got = read(fd, text + length, sizeof text - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<size_t>(got);
    }
    close(fd);
    // The line feed has to go before the carriage return for "\r\n" to count as one line break. A
    // 56-byte key with "\r\n" makes 58 bytes and passes; a full buffer of 59 still leaves at least
    // 57 and is refused.
    if (length > 0 && text[length - 1] == '\n')
        --length;
    if (length > 0 && text[length - 1] == '\r')
        --length;
    size_t result = 0;
    if (length >= 1 && length <= s_nMaxLength)
    {
        memcpy(Out_pKey, text, length);
        result = length;
    }
    else
        snprintf(Out_pError, In_nErrorSize, "the key file %s does not hold 1 to %zu bytes", In_pPath,
                 s_nMaxLength);
    // Runs on success and failure alike, so no copy of the key text stays on the stack.
    OPENSSL_cleanse(text, sizeof text);
    return result;
}

const char* BlowFishDefaultKey::get(size_t& Out_nLength)
{
    static const Loaded s_Loaded;
    Out_nLength = s_Loaded.usable ? s_Loaded.length : 0;
    return s_Loaded.usable ? s_Loaded.key : nullptr;
}

} // namespace Zor
