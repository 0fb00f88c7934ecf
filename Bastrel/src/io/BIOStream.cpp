#include <Zor/BIOStream.h>

#include <Zor/ByteStream.h>

#include "io/StreamModes.h"
#include "library/LoadOrder.h"

#include <openssl/bio.h>

#include <climits>
#include <cstring>

namespace Zor
{

namespace
{
// OpenSSL's socket BIO type (0x505).
constexpr int s_nSocketType = BIO_TYPE_SOCKET;

ByteStream* streamOf(BIO* In_pBio)
{
    return static_cast<ByteStream*>(BIO_get_data(In_pBio));
}

// Releases the stream held and marks the BIO uninitialised.
void clearBio(BIO* In_pBio)
{
    ByteStream* stream = streamOf(In_pBio);
    BIO_set_data(In_pBio, nullptr);
    BIO_set_init(In_pBio, 0);
    BIO_clear_flags(In_pBio, INT_MAX);
    if (stream)
        stream->release();
}

int answer(unsigned long In_nResult)
{
    // The stream's failure value (0xFFFFFFFF) reads as -1.
    return static_cast<int>(static_cast<uint32_t>(In_nResult));
}

// A stream answers 0 when a non-blocking call would block: OpenSSL must see that as "retry",
// or it takes the 0 for the end of the stream and fails the handshake or read.
int retryOnZero(BIO* In_pBio, int In_nResult, bool In_bRead)
{
    BIO_clear_retry_flags(In_pBio);
    if (In_nResult == 0)
    {
        if (In_bRead)
            BIO_set_retry_read(In_pBio);
        else
            BIO_set_retry_write(In_pBio);
        return -1;
    }
    return In_nResult;
}

int streamWrite(BIO* In_pBio, const char* In_pData, int In_nLength)
{
    ByteStream* stream = streamOf(In_pBio);
    if (!stream || !In_pData || In_nLength <= 0)
        return 0;
    return retryOnZero(
        In_pBio,
        answer(stream->writeData(In_pData, static_cast<unsigned long>(In_nLength), StreamMode::Whole)),
        false);
}

int streamRead(BIO* In_pBio, char* Out_pBuffer, int In_nLength)
{
    ByteStream* stream = streamOf(In_pBio);
    if (!stream || !Out_pBuffer || In_nLength <= 0)
        return 0;
    return retryOnZero(
        In_pBio,
        answer(stream->readData(Out_pBuffer, static_cast<unsigned long>(In_nLength), StreamMode::Whole)),
        true);
}

int streamPuts(BIO* In_pBio, const char* In_pText)
{
    return In_pText ? streamWrite(In_pBio, In_pText, static_cast<int>(strlen(In_pText))) : 0;
}

long streamCtrl(BIO*, int In_nCommand, long, void*)
{
    return (In_nCommand == BIO_CTRL_FLUSH || In_nCommand == BIO_CTRL_DUP) ? 1 : 0;
}

int streamCreate(BIO* In_pBio)
{
    clearBio(In_pBio);
    return 1;
}

int streamDestroy(BIO* In_pBio)
{
    if (!In_pBio)
        return 0;
    clearBio(In_pBio);
    return 1;
}

// The method, built while the library loads and freed at unload.
struct StreamMethod
{
    StreamMethod() : method(BIO_meth_new(s_nSocketType, "socket"))
    {
        if (!method)
            return;
        BIO_meth_set_write(method, streamWrite);
        BIO_meth_set_read(method, streamRead);
        BIO_meth_set_puts(method, streamPuts);
        BIO_meth_set_ctrl(method, streamCtrl);
        BIO_meth_set_create(method, streamCreate);
        BIO_meth_set_destroy(method, streamDestroy);
    }
    ~StreamMethod() { BIO_meth_free(method); }
    BIO_METHOD* method;
} s_StreamMethod ZOR_LOAD_ORDER(ZOR_LOAD_SSL_BIO_METHOD);
} // namespace

bio_method_st* BIO_s_stream()
{
    return s_StreamMethod.method;
}

void BIO_attach_stream(bio_st* In_pBio, ByteStream* In_pStream)
{
    if (!In_pBio)
        return;
    clearBio(In_pBio);
    if (!In_pStream)
        return;
    In_pStream->use();
    BIO_set_data(In_pBio, In_pStream);
    BIO_set_init(In_pBio, 1);
}

} // namespace Zor
