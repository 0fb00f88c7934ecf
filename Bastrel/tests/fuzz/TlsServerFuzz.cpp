// An SSL stream in the server role reads the input as the client's bytes: record layer and
// handshake parsing through the stream BIO, then application data once a handshake completed.
// The server's certificate and key are made once, in memory, at start-up.
#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/CTX_Instance.h>
#include <Zor/SSLByteStream.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// The client side: serves the input, swallows what the server writes, ends with the input.
class InputStream : public Zor::ByteStream
{
public:
    InputStream(const uint8_t* In_pData, size_t In_nSize) : m_pData(In_pData), m_nSize(In_nSize) {}
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        // Once the input is used up each read fails, so a handshake that still wants bytes ends
        // instead of waiting. An empty input fails on the very first read.
        if (m_nAt >= m_nSize)
            return Failed;
        const size_t count = std::min<size_t>(In_nLength, m_nSize - m_nAt);
        std::memcpy(Out_pBuffer, m_pData + m_nAt, count);
        // Mode 1 only looks: the position stays, so the next read gives the same bytes. Reading 4
        // bytes in mode 1 and then 4 in mode 0 returns bytes 0 to 3 both times; the read after
        // that starts at byte 4.
        if (In_nMode != 1)
            m_nAt += count;
        return count;
    }
    // Claims the full length as written, so the server's side of the handshake never stalls on
    // output.
    unsigned long writeData(const void*, unsigned long In_nLength, int) override { return In_nLength; }
    unsigned long dataAvailable(int) override { return m_nSize - m_nAt; }
    bool isValid() const override { return true; }
    bool setBlocking(bool) override { return true; }
    bool supports(int) override { return true; }

private:
    // Borrowed from the fuzzer's buffer, so the stream must not outlive the call that created it.
    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nAt = 0;
};

Zor::CTX_Instance* makeContext()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The version field counts from zero: 2 means X.509 v3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    // Subject and issuer are the same name, which makes the certificate self-signed. Signing comes
    // last because the signature covers all fields set before it.
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/zor-fuzz-tls-XXXXXX";
    if (!mkdtemp(folder))
        std::abort();
    const std::string certFile = std::string(folder) + "/cert.pem";
    const std::string keyFile = std::string(folder) + "/key.pem";
    FILE* out = fopen(certFile.c_str(), "w");
    PEM_write_X509(out, certificate);
    fclose(out);
    out = fopen(keyFile.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    fclose(out);
    X509_free(certificate);
    EVP_PKEY_free(key);
    auto* context = new Zor::CTX_Instance();
    context->use();
    const bool ok = context->InitWithCertificateAndPrivateKey(certFile.c_str(), keyFile.c_str(), "");
    // Removed before the result is checked, so that a failed load leaves no key file behind
    // either.
    std::filesystem::remove_all(folder);
    if (!ok)
        std::abort();
    return context;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first input and reused by later ones, so key generation is paid once per
    // process.
    static Zor::CTX_Instance* context = makeContext();
    // Declared before the stream that reads from it, so it is destroyed after it.
    Zor::AutoPointer<InputStream> client(new InputStream(data, size));
    Zor::AutoPointer<Zor::SSLByteStream> stream(new Zor::SSLByteStream());
    stream->attach(client.ptr());
    if (!stream->createSSL(context, 0x60, true))
        std::abort();
    // No time limit is needed, as the client stream answers each read at once with bytes or
    // Failed.
    if (stream->connectSSL(Zor::SSLByteStream::NoTimeout))
    {
        char buffer[4096];
        // Bounds the work for one input to 64 reads of up to 4096 bytes, 262144 bytes in all.
        for (int i = 0; i < 64; ++i)
        {
            const unsigned long got = stream->readData(buffer, sizeof buffer, 0);
            if (got == Zor::ByteStream::Failed || got == 0)
                break;
        }
    }
    stream->close();
    return 0;
}
