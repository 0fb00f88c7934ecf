#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/ByteStream.h>
#include <Zor/CTX_Instance.h>
#include <Zor/String.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

// A byte stream that carries the bytes of the stream above through TLS over the stream attached
// below (any of the library's byte streams), or passes them through unchanged when made with
// version mask 1. Client streams verify the server's certificate and name.
class SSLByteStream : public ByteStream
{
public:
    // Version mask bits.
    static constexpr int PlainText = 0x01;
    static constexpr int SSL3 = 0x02;
    static constexpr int TLS1_0 = 0x04;
    static constexpr int TLS1_1 = 0x10;
    static constexpr int TLS1_2 = 0x20;
    static constexpr int TLS1_3 = 0x40;
    // connectSSL: one attempt on the current blocking settings.
    static constexpr uint32_t NoTimeout = 0xFFFFFFFFu;

    // States.
    static constexpr int StateNone = 0;
    static constexpr int StateCreated = 1;
    static constexpr int StateConnected = 2;
    static constexpr int StateClosed = 3;

    // Type "SSLByteStream" (base "ByteStream").
    static TypeClass s_TypeClass;

    // No SSL object, no context.
    SSLByteStream();
    // Releases the SSL object, the BIO and the context.
    ~SSLByteStream() override;
    // An SSL stream owns its TLS session: it is never copied.
    SSLByteStream(const SSLByteStream&) = delete;
    SSLByteStream& operator=(const SSLByteStream&) = delete;

    // Type "SSLByteStream".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Makes the SSL object from the context (a new client or server context when null and none
    // is held) for the versions of the mask; mask 1 makes a pass-through stream.
    bool createSSL(CTX_Instance* In_pContext, int In_nVersionMask, bool In_bServer);
    // The handshake within the time limit in milliseconds (NoTimeout: one attempt).
    bool connectSSL(uint32_t In_nTimeoutMs);
    // Frees the SSL object (state 0); the context and mask stay for recreateSSL.
    bool releaseSSL();
    // createSSL with the current context, mask and role.
    bool recreateSSL();
    // The current context.
    CTX_Instance* getCTXInstance() const { return m_Context.ptr(); }
    // The peer certificate's issuer and subject in OpenSSL's one-line form; empty without one.
    String getIssuerName();
    String getSubjectName();
    // The name the server's certificate must carry (host name or IP address); by default the
    // host text of the connection's helper.
    void setExpectedPeerName(const String& In_sName) { m_sExpectedPeerName = In_sName; }
    // 0 none, 1 created, 2 connected, 3 closed or failed.
    int getState() const { return m_nState; }
    int getVersionMask() const { return m_nVersionMask; }
    bool isServer() const { return m_bServer; }
    // The negotiated protocol ("TLSv1.3"), empty without an SSL object.
    String getProtocolVersion() const;

    bool supports(int In_nFeature) override;
    bool attach(ByteStream* In_pLower) override;
    // Decrypted bytes OpenSSL holds, else the lower stream's answer.
    unsigned long dataAvailable(int In_nMode) override;
    // Mode 2 reads the whole length.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int In_nMode) override;
    bool flush() override;
    // Sends the TLS close alert (once, without waiting), then closes the stream below.
    bool close() override;
    bool clear() override;
    bool isValid() const override;

private:
    struct Record;
    bool handshakeStep(bool& Out_bRetry);
    bool preparePeerCheck();
    String peerName(bool In_bIssuer);

    AutoPointer<CTX_Instance> m_Context;
    int m_nVersionMask = 0;
    bool m_bServer = false;
    // Read by the writing thread while the reading thread may close the stream.
    std::atomic<int> m_nState{StateNone};
    Record* m_pRecord;
    String m_sExpectedPeerName;
};

} // namespace Zor
