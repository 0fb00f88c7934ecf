// OnConnect of the multi-protocol listener over a memory connection that serves the input in
// chunks of an input-chosen size (one more chunk arrives with every read), with protocols 1, 2
// and XML registered and TLS off, with plain text allowed, or TLS only (the first input byte
// picks). Findings besides sanitizer reports: a check that outlives its phases' deadlines, or a
// connection handed over in plain text on a TLS-only listener.
#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>
#include <Zor/Connection.h>
#include <Zor/ConnectionListener.h>
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageRegistry.h>
#include <Zor/MultiProtocolListener.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/SSLByteStream.h>
#include <Zor/XMLProtocol.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

// Timeout in milliseconds handed to the listener for its checks. It also sets the limit of a whole
// run: 3 * 40 + 500 = 620 ms.
constexpr uint32_t kCheckMs = 40;

// Plays the client from the fuzz input: reads are served from the buffer and writes are dropped.
// The buffer is borrowed, so it has to outlive the connection.
class MemoryConnection : public Zor::Connection
{
public:
    MemoryConnection(const uint8_t* In_pData, size_t In_nSize, size_t In_nChunk)
        : m_pData(In_pData), m_nSize(In_nSize), m_nChunk(In_nChunk)
    {
    }
    bool prepare(Zor::ConnectionHelper*) override { return true; }
    bool connect() override { return true; }
    bool isValid() const override { return true; }
    bool close() override { return true; }
    int getConnectionType() const override { return 3; }
    bool attachFrom(Zor::Connection*) override { return false; }
    bool setBlocking(bool) override { return true; }
    // Accepts any combination of the low five feature bits: 0x1F passes, 0x20 does not.
    bool supports(int In_nFeature) override { return (In_nFeature & ~0x1F) == 0; }
    // Asking also lets a chunk arrive, so polling alone makes progress. With 10 bytes in chunks of
    // 4, two polls without a read answer 4 and then 8. Failed comes only once all input is
    // consumed.
    unsigned long dataAvailable(int) override
    {
        arrive();
        return m_nArrived > m_nAt ? m_nArrived - m_nAt : (m_nAt >= m_nSize ? Failed : 0);
    }
    // May return less than asked. With 10 bytes in chunks of 4, reads of 6 give 4, 4 and 2, and
    // the next one gives Failed. Mode 1 copies without moving the read position, so the same bytes
    // are served again.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        arrive();
        if (m_nAt >= m_nSize)
            return Failed; // the client has closed
        const size_t count = std::min<size_t>(In_nLength, m_nArrived - m_nAt);
        std::memcpy(Out_pBuffer, m_pData + m_nAt, count);
        if (In_nMode != 1)
            m_nAt += count;
        return count;
    }
    // Claims that everything was sent, so answers such as a TLS handshake's never fail on the way
    // out.
    unsigned long writeData(const void*, unsigned long In_nLength, int) override { return In_nLength; }

private:
    // Capping at the size keeps m_nAt <= m_nArrived <= m_nSize, which the unsigned subtractions
    // above depend on.
    void arrive() { m_nArrived = std::min(m_nSize, m_nArrived + m_nChunk); }

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nChunk;
    size_t m_nAt = 0;
    size_t m_nArrived = 0;
};

class MemoryListener : public Zor::ConnectionListener
{
public:
    // Set for each input before OnConnect, since getNewConnection passes them on to the connection
    // it makes. A chunk of 0 would never let a byte arrive.
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t chunk = 1;
    int getConnectionType() const override { return 3; }
    bool isValid() const override { return true; }
    bool prepare(Zor::ConnectionHelper*) override { return true; }
    bool waitForConnection() override { return false; }
    bool useConnection(Zor::Connection*) override { return true; }
    bool reUseConnection(Zor::Connection*) override { return true; }
    bool close() override { return true; }
    bool unUsedConnection() override { return false; }
    Zor::Connection* getNewConnection() override { return new MemoryConnection(data, size, chunk); }
};

// Checks what is handed over instead of sending it on.
class Checked : public Zor::MultiProtocolListener::PrecheckingType
{
public:
    Checked(Zor::MessageToByteStream* In_pProtocol, bool In_bReadFirst)
        : PrecheckingType(In_pProtocol, 0, In_bReadFirst, 0, nullptr)
    {
    }
    // Static, so one assignment per input covers all registered protocols.
    static bool s_bTlsOnly;
    void onSuccess(const Zor::String&, Zor::ByteStream* In_pStream, uint32_t, Zor::Message*,
                   Zor::SyncObject*) override
    {
        // A missing stream counts as plain text too.
        if (s_bTlsOnly && (!In_pStream || !In_pStream->isInstanceOf(Zor::SSLByteStream::s_TypeClass)))
            std::abort(); // plain text past a TLS-only listener
    }
};
bool Checked::s_bTlsOnly = false;

// Makes a self-signed P-256 certificate for localhost, valid for one day, and loads it into a
// context. The loader takes file paths, so certificate and key pass through a temporary folder.
Zor::CTX_Instance* makeContext()
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // X.509 versions count from zero, so 2 means version 3.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509_set_pubkey(certificate, key);
    X509_sign(certificate, key, EVP_sha256());
    char folder[] = "/tmp/zor-fuzz-mpl-XXXXXX";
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
    // Removed before the result is looked at, so a failed load leaves no key file behind either.
    std::filesystem::remove_all(folder);
    if (!ok)
        std::abort();
    return context;
}

Zor::MessageToByteStream* withFormat(Zor::MessageToByteStream* In_pProtocol)
{
    In_pProtocol->attach(new Zor::ObjectsByteFormat());
    return In_pProtocol;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built once, on the first input, because generating a key and writing files for every input
    // would slow the fuzzing badly.
    static Zor::CTX_Instance* context = makeContext();
    static Zor::MessageRegistry* registry = []
    {
        auto* r = new Zor::MessageRegistry();
        r->use();
        return r;
    }();
    // Two bytes steer the run and the rest is the client's traffic. Exactly two bytes means a
    // client that closes at once.
    if (size < 2)
        return 0;
    // The top bit takes part in the remainder as well: 0x80 is 128, which gives 2 with readFirst
    // set, and 0x82 gives 1 with readFirst set.
    const int tls = data[0] % 3; // 0 off, 1 plain allowed (0x61), 2 TLS only (0x60)
    const bool readFirst = (data[0] & 0x80) != 0;
    Zor::AutoPointer<MemoryListener> memory(new MemoryListener());
    memory->data = data + 2;
    memory->size = size - 2;
    // Ranges from 1 to 64: a byte of 0 gives 1, 63 gives 64, and 64 gives 1 again.
    memory->chunk = 1 + data[1] % 64;
    Zor::AutoPointer<Zor::MultiProtocolListener> listener(
        new Zor::MultiProtocolListener(memory.ptr(), Zor::RelationParam(), "fuzz", kCheckMs));
    listener->AddPreCheckingType(
        new Checked(withFormat(new Zor::MessageProtocol1(registry, 0x1000, true)), readFirst));
    listener->AddPreCheckingType(
        new Checked(withFormat(new Zor::MessageProtocol2(registry, 0x1000)), readFirst));
    listener->AddPreCheckingType(new Checked(new Zor::XMLProtocol(), false));
    // Has to be set before OnConnect, because onSuccess reads it while the check runs on another
    // thread.
    Checked::s_bTlsOnly = tls == 2;
    if (tls)
        listener->SetSSL(tls == 1 ? 0x61 : 0x60, context);
    const auto start = std::chrono::steady_clock::now();
    listener->OnConnect();
    // The check runs on a thread of its own.
    if (!listener->WaitForChecks(3 * kCheckMs + 500))
        std::abort();
    // Counted from before OnConnect, so a blocking OnConnect is caught too, which the limit on
    // WaitForChecks alone would miss.
    const auto took = std::chrono::steady_clock::now() - start;
    // Three phases of at most the check timeout each, plus the pauses' slack.
    if (took > std::chrono::milliseconds(3 * kCheckMs + 500))
        std::abort();
    // The connections point into the fuzzer's buffer, which is valid only until this function
    // returns, so the listener is closed first.
    listener->SyncClose();
    listener->release();
    return 0;
}
