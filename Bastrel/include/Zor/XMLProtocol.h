#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/MessageToByteStream.h>
#include <Zor/ReadBuffer.h>
#include <Zor/Section.h>
#include <Zor/SingleObjectMsg.h>

#include <cstdint>

namespace Zor
{

// Messages as XML text: every message is a SingleObjectMsg carrying one Section, written as one
// element (mode 0, starting with "<Command") or one document (mode 1, starting with "<?xml ").
// There is no frame: the XML reader finds the end of a message by the end of its element, so a
// message may take at most the message-size limit.
class XMLProtocol : public MessageToByteStream
{
public:
    // How messages look on the stream.
    enum Mode
    {
        // One element without XML head, starting with "<Command"; read elements only.
        MODE_COMMAND = 0,
        // A whole document with the XML head; read with everything kept.
        MODE_DOCUMENT = 1
    };
    // Default of the message-size limit.
    static constexpr uint32_t DefaultMaxMessageSize = 1024 * 1024;
    // Size of the read buffer.
    static constexpr unsigned long ReadBufferSize = 1024;

    // Type "XMLProtocol", base "MessageToByteStream", no stream id.
    static TypeClass s_TypeClass;
    // The start of a mode-0 message.
    static constexpr const char* CommandStart = "<Command";
    // The start of a mode-1 message.
    static constexpr const char* DocumentStart = "<?xml ";

    // No stream, type 0, mode 0, no prototype.
    XMLProtocol();
    // Over the stream; read messages get the type and are made by the prototype (when given).
    XMLProtocol(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor, uint32_t In_nType,
                Mode In_nMode, SingleObjectMsg* In_pPrototype);
    // Frees the read buffer.
    ~XMLProtocol() override;

    // Type "XMLProtocol".
    const TypeClass& getType() const override { return s_TypeClass; }

    // Whether a message start waits (bytes in the read buffer first, then the stream's).
    PEEKRESULT peekFormat(uint32_t& Out_nType) override;
    // Reads one message: a Section from the stream, in a new message (one use for the caller).
    bool read(Message*& Out_pMessage) override;
    // Writes the Section of a SingleObjectMsg as XML text and flushes.
    bool write(Message* In_pMessage) override;
    // Writes the Section as write would, without a message.
    bool writeSectionDirect(const Section& In_Section);
    // Empties the read buffer, then clears as every message stream.
    bool clear() override;
    // Empties the read buffer, then closes the stream.
    bool close() override;
    // True when bytes wait in the read buffer or on the stream.
    bool isDataAvailable() override;

    // The type of every message read.
    uint32_t GetMessageType() const { return m_nType; }
    // The mode.
    Mode GetMode() const { return m_nMode; }
    // The most bytes one message may take; a larger one is refused (the caller closes).
    uint32_t GetMaxMessageSize() const { return m_nMaxMessageSize; }
    // Sets the message-size limit.
    void SetMaxMessageSize(uint32_t In_nBytes) { m_nMaxMessageSize = In_nBytes; }

private:
    XMLProtocol(const XMLProtocol&) = delete;
    XMLProtocol& operator=(const XMLProtocol&) = delete;

    // Unread bytes in the read buffer.
    uint32_t buffered() const { return m_ReadBuffer.fillCount() - m_ReadBuffer.position(); }

    AutoPointer<SingleObjectMsg> m_Prototype;
    uint32_t m_nType;
    Mode m_nMode;
    ReadBuffer m_ReadBuffer;
    uint32_t m_nMaxMessageSize;
};

} // namespace Zor
