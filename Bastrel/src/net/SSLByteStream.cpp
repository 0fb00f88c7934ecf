/*
 * Runs TLS over another byte stream with OpenSSL, or passes bytes straight through when the
 * version mask is PlainText. createSSL builds the SSL object from a context, connectSSL repeats
 * handshakeStep until the session stands, and readData and writeData then go through OpenSSL; in
 * other states they use the lower stream directly. m_nState steers this: StateCreated after
 * createSSL, StateConnected after the handshake, StateClosed after a failed handshake, a read
 * error or close, StateNone once the SSL object is released. Two BIOs over the attached stream
 * outlive the SSL objects built on them.
 */
#include <Zor/SSLByteStream.h>

#include <Zor/BIOStream.h>
#include <Zor/LockGuard.h>
#include <Zor/SocketAddress.h>
#include <Zor/SocketConnection.h>

#include "io/StreamModes.h"
#include "library/LoadOrder.h"
#include "net/SSLLog.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <mutex>
#include <thread>

namespace Zor
{

TypeClass SSLByteStream::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SSLBYTESTREAM){
    "SSLByteStream", &ByteStream::s_TypeClass, nullptr, 0};

namespace
{
// These bits are dropped from a requested mask unless the context allows legacy protocols.
constexpr int LegacyBits = SSLByteStream::SSL3 | SSLByteStream::TLS1_0 | SSLByteStream::TLS1_1;
constexpr int VersionBits = LegacyBits | SSLByteStream::TLS1_2 | SSLByteStream::TLS1_3;

bool isNumericHost(const String& In_sName)
{
    // 16 bytes hold an IPv6 address, the larger of the two forms; the parsed value itself is not
    // used.
    unsigned char address[16];
    return inet_pton(AF_INET, In_sName.c_str(), address) == 1 ||
           inet_pton(AF_INET6, In_sName.c_str(), address) == 1;
}

// While a handshake waits for the peer's next flight over a socket with nothing queued, the
// socket is waited on (up to In_nMs), so the step runs when the flight arrives rather than a
// pause later; false when the caller must sleep instead (another kind of stream, bytes already
// queued, or OpenSSL waiting to write).
bool waitForPeer(ByteStream* In_pLower, SSL* In_pSsl, int In_nMs)
{
    if (!In_pLower || !In_pLower->isInstanceOf(SocketConnection::s_TypeClass) || !SSL_want_read(In_pSsl))
        return false;
    Socket& socket = static_cast<SocketConnection*>(In_pLower)->getSocket();
    // With bytes already queued a poll would return at once and the handshake loop would spin, so
    // the caller's growing pause is used instead.
    if (socket.getDataAvailable(true) != 0)
        return false;
    // An answer of 0 still counts as having waited; only a negative one sends the caller to its
    // own sleep.
    return socket.Wait(POLLIN, In_nMs) >= 0;
}

bool wantsRetry(int In_nError)
{
    return In_nError == SSL_ERROR_WANT_READ || In_nError == SSL_ERROR_WANT_WRITE;
}

// After an SSL_read or SSL_peek that gave nothing: true when OpenSSL only waits for more bytes.
// A write on another thread resets the SSL object's account of the read, and SSL_get_error then
// says SSL_ERROR_SYSCALL as for a cut connection: the read BIO's own retry flag tells them apart.
bool readWaits(SSL* In_pSsl, int In_nResult)
{
    const int error = SSL_get_error(In_pSsl, In_nResult);
    if (wantsRetry(error))
        return true;
    if (error != SSL_ERROR_SYSCALL)
        return false;
    // The flag speaks of the current read only because readData clears it before each SSL call.
    BIO* bio = SSL_get_rbio(In_pSsl);
    return bio && BIO_should_retry(bio);
}
} // namespace

struct SSLByteStream::Record
{
    // Writes and releasing the SSL object exclude each other.
    std::mutex lock;
    SSL* ssl = nullptr;
    // Reads and writes go through BIOs of their own over the same lower stream: a write on another
    // thread then never clears the retry flags of a read that found nothing.
    BIO* bio = nullptr;
    // Each BIO is owned here with one reference; an SSL object takes a further one, so freeing it
    // leaves the BIOs usable for the next.
    BIO* writeBio = nullptr;
    // Owned reference to the peer's certificate, fetched by the first peerName call and freed by
    // releaseSSL.
    X509* peer = nullptr;
    // True once preparePeerCheck has run for the current SSL object; a new object starts without a
    // name to check, so createSSL resets it.
    bool peerCheckSet = false;
};

SSLByteStream::SSLByteStream() : m_pRecord(new Record())
{
    m_pRecord->bio = BIO_new(BIO_s_stream());
    m_pRecord->writeBio = BIO_new(BIO_s_stream());
}

SSLByteStream::~SSLByteStream()
{
    // The SSL object goes first and gives up its references to the BIOs; the calls below then drop
    // the ones held by the record.
    releaseSSL();
    if (m_pRecord->bio)
        BIO_free(m_pRecord->bio);
    if (m_pRecord->writeBio)
        BIO_free(m_pRecord->writeBio);
    delete m_pRecord;
}

// Builds a fresh SSL object, or keeps the present one when context, mask and role are unchanged
// and the state is neither closed nor none. A call that fails after the release leaves the stream
// in StateNone without an SSL object.
bool SSLByteStream::createSSL(CTX_Instance* In_pContext, int In_nVersionMask, bool In_bServer)
{
    // Without a context from the caller the stream's present one is used again, and only a stream
    // that has none gets a new one.
    AutoPointer<CTX_Instance> context(In_pContext ? In_pContext : m_Context.ptr());
    if (context.isNull())
    {
        context = new CTX_Instance();
        if (!context->Init(In_bServer))
            return false;
    }
    if (m_nState != StateClosed && m_nState != StateNone && context.ptr() == m_Context.ptr() &&
        In_nVersionMask == m_nVersionMask && In_bServer == m_bServer)
        return true;
    releaseSSL();
    if (In_nVersionMask == 0)
    {
        SSLLog::error("createSSL with no version");
        return false;
    }
    LockGuard guard(context->getLock());
    if (In_nVersionMask == PlainText)
    {
        // No SSL object is made here. The state stays StateCreated even after connectSSL, which is
        // why reads and writes keep going to the lower stream.
        m_Context = context;
        m_nVersionMask = PlainText;
        m_bServer = In_bServer;
        m_nState = StateCreated;
        return true;
    }
    // For example, TLS1_1 | TLS1_2 without legacy support is cut to TLS1_2 with a warning, while
    // TLS1_1 alone leaves no version bit and fails below.
    int mask = In_nVersionMask;
    const bool legacy = context->legacyProtocolsAllowed();
    if (!legacy && (mask & LegacyBits))
    {
        SSLLog::warning(
            "createSSL ignores SSL 3.0, TLS 1.0 and TLS 1.1 in version mask 0x%x (TLS 1.2 and later only)",
            In_nVersionMask);
        mask &= ~LegacyBits;
    }
    if ((mask & VersionBits) == 0)
    {
        SSLLog::error("createSSL with unknown version %d", In_nVersionMask);
        return false;
    }
    if (!context->IsInitialized() || !m_pRecord->bio || !m_pRecord->writeBio)
    {
        SSLLog::error("createSSL without an initialised context");
        return false;
    }
    ERR_clear_error();
    SSL* ssl = SSL_new(context->getSSLContext());
    if (!ssl)
    {
        SSLLog::error("createSSL failed: %s", SSLLog::takeErrorText().c_str());
        return false;
    }
    // The role is set for each SSL object, whatever method the context was made with.
    SSL_set_ssl_method(ssl, In_bServer ? TLS_server_method() : TLS_client_method());
    // A minimum of 0 means the lowest version the OpenSSL library supports. The options below then
    // switch off each version the mask does not name, which also handles gaps in the mask.
    SSL_set_min_proto_version(ssl, legacy ? 0 : TLS1_2_VERSION);
    uint64_t off = 0;
    if (!(mask & SSL3))
        off |= SSL_OP_NO_SSLv3;
    if (!(mask & TLS1_0))
        off |= SSL_OP_NO_TLSv1;
    if (!(mask & TLS1_1))
        off |= SSL_OP_NO_TLSv1_1;
    if (!(mask & TLS1_2))
        off |= SSL_OP_NO_TLSv1_2;
    if (!(mask & TLS1_3))
        off |= SSL_OP_NO_TLSv1_3;
    SSL_set_options(ssl, off);
    // Only a client sets the mode here; a server's SSL object keeps the verify mode it took over
    // from the context.
    if (!In_bServer)
        SSL_set_verify(ssl, context->isInsecureNoPeerVerification() ? SSL_VERIFY_NONE : SSL_VERIFY_PEER,
                       nullptr);
    // SSL_set_bio takes over one reference to each BIO. Without these extra ones SSL_free would
    // destroy the BIOs that the record still points to.
    BIO_up_ref(m_pRecord->bio);
    BIO_up_ref(m_pRecord->writeBio);
    SSL_set_bio(ssl, m_pRecord->bio, m_pRecord->writeBio);
    {
        // writeData reads this pointer under the same lock, so it finds either no object or a
        // fully set up one.
        std::lock_guard<std::mutex> lock(m_pRecord->lock);
        m_pRecord->ssl = ssl;
        m_pRecord->peerCheckSet = false;
    }
    m_Context = context;
    // The mask is stored as requested, not as reduced, so that a repeated call with the same
    // arguments matches the test at the top and recreateSSL starts from the same request.
    m_nVersionMask = In_nVersionMask;
    m_bServer = In_bServer;
    m_nState = StateCreated;
    return true;
}

bool SSLByteStream::recreateSSL()
{
    if (m_Context.isNull())
        return false;
    return createSSL(m_Context.ptr(), m_nVersionMask, m_bServer);
}

bool SSLByteStream::releaseSSL()
{
    // An SSL object is stored only together with a context, so without a context there is nothing
    // to free.
    if (m_Context.isNull())
        return false;
    std::lock_guard<std::mutex> lock(m_pRecord->lock);
    if (m_pRecord->peer)
        X509_free(m_pRecord->peer);
    m_pRecord->peer = nullptr;
    if (m_pRecord->ssl)
        SSL_free(m_pRecord->ssl); // drops the SSL object's reference to the BIO
    m_pRecord->ssl = nullptr;
    // The mask stays: a later recreateSSL makes a TLS stream again, never a plain one.
    m_nState = StateNone;
    return true;
}

// Tells OpenSSL which name or address the server certificate must carry. It has to run before the
// first SSL_connect, and once for each SSL object; servers and contexts that skip peer
// verification need no name.
bool SSLByteStream::preparePeerCheck()
{
    SSL* ssl = m_pRecord->ssl;
    if (m_bServer || m_pRecord->peerCheckSet)
        return true;
    m_pRecord->peerCheckSet = true;
    if (m_Context->isInsecureNoPeerVerification())
        return true;
    // The name set explicitly wins; otherwise the name in the connection's socket address is
    // taken. With neither, the handshake is refused, because a valid certificate for some other
    // host would pass.
    String name = m_sExpectedPeerName;
    if (name.isEmpty())
    {
        ConnectionHelper* helper = getHelper();
        if (helper && helper->getType().isInstanceOf(SocketAddress::s_TypeClass))
            name = static_cast<SocketAddress*>(helper)->getName();
    }
    if (name.isEmpty())
    {
        SSLLog::error("SSL connect failed: no peer name to check the server certificate against");
        return false;
    }
    // A literal address is compared with the certificate's IP entries and is not sent as a server
    // name, since the TLS server name extension carries host names only.
    if (isNumericHost(name))
        return X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), name.c_str()) == 1;
    SSL_set_tlsext_host_name(ssl, name.c_str());
    return SSL_set1_host(ssl, name.c_str()) == 1;
}

// One SSL_accept or SSL_connect; Out_bRetry tells that it only waits for the peer.
bool SSLByteStream::handshakeStep(bool& Out_bRetry)
{
    Out_bRetry = false;
    // A closed stream gets a new SSL object with the same context, mask and role, because a
    // finished or failed one cannot shake hands again.
    if (m_nState == StateClosed && !recreateSSL())
        return false;
    // A connected stream answers true without a second handshake; a stream in StateNone answers
    // false.
    if (m_nState != StateCreated)
        return m_nState == StateConnected;
    SSL* ssl = m_pRecord->ssl;
    if (!ssl)
        return m_nVersionMask == PlainText; // pass-through: nothing to negotiate
    if (!preparePeerCheck())
        return false;
    // SSL_get_error also looks at the thread's error queue, so an entry left by earlier work would
    // make a mere wait look like a failure.
    ERR_clear_error();
    const int result = m_bServer ? SSL_accept(ssl) : SSL_connect(ssl);
    if (result > 0)
    {
        m_nState = StateConnected;
        return true;
    }
    const int error = SSL_get_error(ssl, result);
    if (wantsRetry(error))
    {
        Out_bRetry = true;
        return false;
    }
    String text = ERR_peek_error() != 0 ? SSLLog::takeErrorText() : String("connection ended");
    // The queue text alone seldom tells why a certificate was refused; the verify result adds the
    // reason, such as an expired certificate.
    const long verify = SSL_get_verify_result(ssl);
    if (!m_bServer && verify != X509_V_OK)
    {
        text.append(" (");
        text.append(X509_verify_cert_error_string(verify));
        text.append(")");
    }
    SSLLog::warning(m_bServer ? "SSL accept failed: %s" : "SSL connect failed: %s", text.c_str());
    ERR_clear_error();
    return false;
}

// Completes the handshake. With NoTimeout it makes a single step in the stream's present blocking
// mode; otherwise it steps in non-blocking mode until success, failure or the deadline. Failure
// leaves StateClosed, so the next call begins with a new SSL object.
bool SSLByteStream::connectSSL(uint32_t In_nTimeoutMs)
{
    if (!m_bServer && !m_Context.isNull() && m_Context->isInsecureNoPeerVerification() &&
        m_nVersionMask != PlainText)
        SSLLog::warning("SSL handshake without peer verification: the server is not checked");
    bool retry = false;
    if (In_nTimeoutMs == NoTimeout)
    {
        if (handshakeStep(retry))
            return true;
        m_nState = StateClosed;
        return false;
    }
    setBlocking(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(In_nTimeoutMs);
    // Short waits first: most handshakes on a LAN take a few milliseconds.
    auto pause = std::chrono::milliseconds(1);
    for (;;)
    {
        if (handshakeStep(retry))
            break;
        const auto now = std::chrono::steady_clock::now();
        // The deadline is tested after the step, so even a timeout of 0 makes one attempt. A step
        // that failed without asking for a retry ends the loop at once.
        if (!retry || now >= deadline)
        {
            if (retry)
                SSLLog::warning(m_bServer ? "SSL accept failed: %s" : "SSL connect failed: %s", "timed out");
            setBlocking(true);
            m_nState = StateClosed;
            return false;
        }
        // The cast rounds down: with 0.4 ms left the count is 0, and the added 1 keeps the wait
        // from being empty. At most 20 ms pass before the next step.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (waitForPeer(getAttachedStream(), m_pRecord->ssl,
                        static_cast<int>(std::min<int64_t>(left.count() + 1, 20))))
            continue;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        // The pauses run 1, 2, 4, 8, 16 and then 20 ms; the sleep above is also cut to the time
        // left.
        pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    setBlocking(true);
    return true;
}

// Gives the issuer or subject of the peer certificate as one line of text, or an empty string
// while there is no SSL object or certificate. It does not look at the state, so the names stay
// readable after close until the SSL object is released.
String SSLByteStream::peerName(bool In_bIssuer)
{
    SSL* ssl = m_pRecord->ssl;
    if (!ssl)
        return String();
    if (!m_pRecord->peer)
        m_pRecord->peer = SSL_get1_peer_certificate(ssl);
    if (!m_pRecord->peer)
        return String();
    char text[1024];
    X509_NAME* name =
        In_bIssuer ? X509_get_issuer_name(m_pRecord->peer) : X509_get_subject_name(m_pRecord->peer);
    if (!X509_NAME_oneline(name, text, sizeof text))
        return String();
    return String(text);
}

String SSLByteStream::getIssuerName()
{
    return peerName(true);
}

String SSLByteStream::getSubjectName()
{
    return peerName(false);
}

String SSLByteStream::getProtocolVersion() const
{
    return m_pRecord->ssl ? String(SSL_get_version(m_pRecord->ssl)) : String();
}

bool SSLByteStream::supports(int In_nFeature)
{
    // A request that contains the probe bit is refused even if its other bits are supported.
    if (In_nFeature & FeatureProbe)
        return false;
    return ByteStream::supports(In_nFeature);
}

bool SSLByteStream::attach(ByteStream* In_pLower)
{
    if (In_pLower == getAttachedStream())
        return true;
    if (!ByteStream::attach(In_pLower))
        return false;
    // Both BIOs must follow the change, or reads and writes would use different streams. An SSL
    // object that already exists holds these same BIOs and moves along with them.
    BIO_attach_stream(m_pRecord->bio, In_pLower);
    BIO_attach_stream(m_pRecord->writeBio, In_pLower);
    return true;
}

unsigned long SSLByteStream::dataAvailable(int In_nMode)
{
    ByteStream* lower = getAttachedStream();
    if (!lower)
        return Failed;
    if (m_nState == StateConnected && m_pRecord->ssl)
    {
        // Bytes OpenSSL has already decrypted no longer show in the lower stream, so a caller that
        // asked only there would wait for data that is ready. The lower count, by contrast, is of
        // encrypted bytes and may yield no data.
        const int pending = SSL_pending(m_pRecord->ssl);
        if (pending > 0)
            return static_cast<unsigned long>(pending);
    }
    return lower->dataAvailable(In_nMode);
}

// Reads decrypted bytes. Without Whole it returns after the first piece; with Whole it goes on to
// the full length, but gives a shorter count, possibly 0, when OpenSSL has to wait for more. An
// ended or broken session gives Failed, even after part of a Whole read.
unsigned long SSLByteStream::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    ByteStream* lower = getAttachedStream();
    if (!lower)
        return Failed;
    if (m_nState != StateConnected)
        return lower->readData(Out_pBuffer, In_nLength, In_nMode);
    if (In_nLength == 0)
        return 0;
    SSL* ssl = m_pRecord->ssl;
    char* buffer = static_cast<char*>(Out_pBuffer);
    unsigned long done = 0;
    for (;;)
    {
        // SSL_read takes an int, so a longer request is split into pieces of at most INT_MAX
        // bytes.
        const int piece = static_cast<int>(std::min<unsigned long>(In_nLength - done, INT_MAX));
        ERR_clear_error();
        BIO_clear_retry_flags(SSL_get_rbio(ssl));
        int result;
        if (In_nMode == StreamMode::Peek)
        {
            // A peek must not wait: with nothing there it answers 0. Blocking mode is put back at
            // once for the reads that follow.
            setBlocking(false);
            result = SSL_peek(ssl, buffer, piece);
            setBlocking(true);
        }
        else
            result = SSL_read(ssl, buffer + done, piece);
        if (result > 0)
        {
            done += static_cast<unsigned long>(result);
            // Message protocols read their frames whole: a short read would break the framing.
            if (In_nMode == StreamMode::Peek || (In_nMode & StreamMode::Whole) == 0 || done == In_nLength)
                return done;
            continue;
        }
        if (readWaits(ssl, result))
            return done;
        ERR_clear_error();
        m_nState = StateClosed;
        return Failed;
    }
}

unsigned long SSLByteStream::writeData(const void* In_pData, unsigned long In_nLength, int In_nMode)
{
    ByteStream* lower = getAttachedStream();
    if (!lower)
        return Failed;
    if (m_nState != StateConnected)
        return lower->writeData(In_pData, In_nLength, In_nMode);
    if (In_nLength == 0)
        return 0;
    // Keeps releaseSSL from freeing the object during the write; the pointer is read only after
    // the lock is held.
    std::lock_guard<std::mutex> lock(m_pRecord->lock);
    SSL* ssl = m_pRecord->ssl;
    if (!ssl)
        return Failed;
    ERR_clear_error();
    size_t written = 0;
    if (SSL_write_ex(ssl, In_pData, In_nLength, &written) != 1 || written == 0)
    {
        ERR_clear_error();
        return Failed;
    }
    return static_cast<unsigned long>(written);
}

bool SSLByteStream::flush()
{
    ByteStream* lower = getAttachedStream();
    return lower ? lower->flush() : false;
}

bool SSLByteStream::close()
{
    if (m_nState == StateConnected)
    {
        std::lock_guard<std::mutex> lock(m_pRecord->lock);
        if (m_pRecord->ssl)
        {
            // The close alert, so the peer can tell a complete stream from a cut one; without
            // waiting for the peer's own.
            setBlocking(false);
            ERR_clear_error();
            SSL_shutdown(m_pRecord->ssl);
            ERR_clear_error();
            setBlocking(true);
        }
        // Set even when the alert could not be sent. A second close then skips the alert and only
        // closes the lower stream again.
        m_nState = StateClosed;
    }
    ByteStream* lower = getAttachedStream();
    return lower ? lower->close() : true;
}

bool SSLByteStream::clear()
{
    releaseSSL();
    return ByteStream::clear();
}

bool SSLByteStream::isValid() const
{
    ByteStream* lower = getAttachedStream();
    if (!lower || !lower->isValid())
        return false;
    if (m_nState != StateNone && !m_pRecord->ssl)
        return false;
    return true;
}

} // namespace Zor
