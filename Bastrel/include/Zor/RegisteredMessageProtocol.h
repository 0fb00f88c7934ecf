#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/MessageRegistry.h>
#include <Zor/MessageToByteStream.h>

#include <cstdint>

namespace Zor
{

// The thread's last error after a frame named a message kind that no registry entry has.
constexpr uint32_t ERROR_INVALID_MESSAGENAME = 1217;

// A message-to-byte stream that finds the kind of each message it reads in a registry.
class RegisteredMessageProtocol : public MessageToByteStream
{
public:
    // Type "RegisteredMessageProtocol", base "MessageToByteStream", no stream id.
    static TypeClass s_TypeClass;

    // No stream yet; messages are made through the registry.
    explicit RegisteredMessageProtocol(MessageRegistry* In_pRegistry);
    // Over the stream, with creator, processor and registry.
    RegisteredMessageProtocol(ByteStream* In_pStream, SyncObject* In_pCreator, SyncObject* In_pProcessor,
                              MessageRegistry* In_pRegistry);
    // The same stream, creator, processor and registry.
    RegisteredMessageProtocol(const RegisteredMessageProtocol& In_Other);
    // The same stream, creator, processor and registry.
    RegisteredMessageProtocol(RegisteredMessageProtocol&& In_Other);
    // Takes the other's stream, creator, processor and registry.
    RegisteredMessageProtocol& operator=(const RegisteredMessageProtocol& In_Other);
    // Takes the other's stream, creator, processor and registry.
    RegisteredMessageProtocol& operator=(RegisteredMessageProtocol&& In_Other);
    // Releases the registry.
    ~RegisteredMessageProtocol() override;

    // Type "RegisteredMessageProtocol" (or the derived protocol's type).
    const TypeClass& getType() const override { return s_TypeClass; }

    // The registry.
    MessageRegistry* GetRegistry() const { return m_Registry.ptr(); }
    // Sets the registry.
    void SetRegistry(MessageRegistry* In_pRegistry) { m_Registry = In_pRegistry; }

private:
    AutoPointer<MessageRegistry> m_Registry;
};

} // namespace Zor
