#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/RefObject.h>

#include <cstdint>

namespace Zor
{

class ByteStream;
class Receiver;
class SyncObject;

// A reference-counted message between active objects: an id, a version, one value, its creator
// and the object that is to process it. The message can take part in its own processing.
class Message : public RefObject
{
public:
    // Answer of the processing hooks.
    enum ProcessResult
    {
        // Not handled: the receiving object goes on with its own handling.
        PR_NOT_HANDLED = 0,
        // Handling failed: the receiving object logs it.
        PR_FAILED = 1,
        // Handled.
        PR_HANDLED = 2,
        // Handled (treated as PR_HANDLED).
        PR_HANDLED_OTHER = 3
    };

    // Type "Message", base "RefObject".
    static TypeClass s_TypeClass;

    // A message with id, version and creator; no processor, extra data 0.
    Message(uint32_t In_nId, uint32_t In_nVersion, SyncObject* In_pCreator);
    // A message with id, creator and processor; version 0, extra data 0.
    Message(uint32_t In_nId, SyncObject* In_pCreator, SyncObject* In_pProcessor);
    // A message with id, creator, processor and extra data; version 0.
    Message(uint32_t In_nId, SyncObject* In_pCreator, SyncObject* In_pProcessor, uint32_t In_nExtra);
    // A new message with the other's five fields.
    Message(const Message& In_Other);
    // A new message with the other's five fields.
    explicit Message(const Message* In_pOther);
    // Releases processor and creator.
    ~Message() override;

    // Type "Message".
    const TypeClass& getType() const override { return s_TypeClass; }
    // "Id: 0x.. Version: .. Extra: ..".
    void toDebugString(String& Out_sText) const override;

    // Copies id, version, extra data, creator and processor.
    virtual Message* operator=(const Message* In_pOther);
    // Called by a receiver's loop right after the read; non-zero means the message is dealt with.
    virtual ProcessResult ProcessAfterRead(Receiver* In_pReceiver);
    // Called by SyncObject::Process; by default Process(In_pObject) under the object's lock.
    virtual ProcessResult ProcessDirect(SyncObject* In_pObject);
    // The message's own processing; by default not handled.
    virtual ProcessResult Process();
    // The message's processing for an object; by default Process().
    virtual ProcessResult Process(SyncObject* In_pObject);
    // Called by a receiver's loop after the object has processed the message; does nothing.
    virtual void PostProcess(SyncObject* In_pObject);
    using ObjectData::GetByteLength;
    using ObjectData::Read;
    using ObjectData::Write;
    // Length of the message body in a byte stream; 0.
    virtual uint32_t GetByteLength(ByteStream* In_pStream) const;
    // Writes the message body; true.
    virtual bool Write(ByteStream* In_pStream) const;
    // Reads the message body; true.
    virtual bool Read(ByteStream* In_pStream);

    // The id.
    uint32_t GetType() const { return m_nId; }
    // Sets the id.
    void SetType(uint32_t In_nId) { m_nId = In_nId; }
    // The version.
    uint32_t GetVersion() const { return m_nVersion; }
    // Sets the version.
    void SetVersion(uint32_t In_nVersion) { m_nVersion = In_nVersion; }
    // The extra data.
    uint32_t GetExtraData() const { return m_nExtra; }
    // Sets the extra data.
    void SetExtraData(uint32_t In_nExtra) { m_nExtra = In_nExtra; }
    // The creator, null when none.
    SyncObject* GetCreator() const { return m_pCreator.ptr(); }
    // Sets the creator (counted); the previous one is released.
    void SetCreator(SyncObject* In_pCreator);
    // The processor, null when none.
    SyncObject* GetProcessor() const { return m_pProcessor.ptr(); }
    // Sets the processor (counted); the previous one is released.
    void SetProcessor(SyncObject* In_pProcessor);

protected:
    // Copies the other's five fields into this message.
    void assign(const Message* In_pOther);

private:
    Message& operator=(const Message&) = delete;

    uint32_t m_nId;
    uint32_t m_nVersion;
    uint32_t m_nExtra;
    AutoPointer<SyncObject> m_pCreator;
    AutoPointer<SyncObject> m_pProcessor;
};

} // namespace Zor
