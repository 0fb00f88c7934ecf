/*
 * Reads the calling thread's oldest queued OpenSSL error without removing it from the queue.
 */
#include <Zor/SSLError.h>

#include <openssl/err.h>

namespace Zor
{

uint32_t GetLastSSLError()
{
    return static_cast<uint32_t>(ERR_peek_error());
}

String GetLastSSLErrorText()
{
    char text[256];
    ERR_error_string_n(ERR_peek_error(), text, sizeof text);
    return String(text);
}

} // namespace Zor
