#pragma once

#include <Zor/RefObject.h>
#include <Zor/RegistryData.h>

#include <cstdint>
#include <map>

namespace Zor
{

class Message;
class SyncObject;

// The table from (message type, version) to the factory of that message kind, so that a
// protocol reading a frame can build the right message. Filled at start-up by the kinds'
// entries, then only read (lookups take no lock).
class MessageRegistry : public RefObject
{
public:
    // Type "MessageRegistry", base "RefObject", no stream id.
    static TypeClass s_TypeClass;

    // An empty registry; the base is subtracted from message types before they are keyed.
    explicit MessageRegistry(uint32_t In_nBase = 0);
    // The same entries and base.
    MessageRegistry(const MessageRegistry& In_Other);
    // The same entries and base.
    MessageRegistry(MessageRegistry&& In_Other);
    // Takes the other's entries and base.
    MessageRegistry& operator=(const MessageRegistry& In_Other);
    // Takes the other's entries and base.
    MessageRegistry& operator=(MessageRegistry&& In_Other);
    // Lets the entries know the registry is gone.
    ~MessageRegistry() override;

    // Type "MessageRegistry".
    const TypeClass& getType() const override { return s_TypeClass; }

    // The command offset (base).
    uint32_t getCmdOffset() const { return m_nBase; }
    // Sets the command offset (base).
    void setCmdOffset(uint32_t In_nBase) { m_nBase = In_nBase; }

    // A new message of the kind, one use taken for the caller; null when no kind matches exactly.
    Message* GetMessageFor(SyncObject* In_pCreator, uint32_t In_nType, uint32_t In_nVersion);
    // True when a kind with exactly this type and version is registered.
    bool AcceptMessage(uint32_t In_nType, uint32_t In_nVersion) const;
    // True when the message's type and version are registered.
    bool AcceptMessage(const Message* In_pMessage) const;

private:
    friend class RegistryData;

    // The key of a type and version: version in the high 32 bits, type minus base in the low.
    uint64_t keyOf(uint32_t In_nType, uint32_t In_nVersion) const;
    // Enters the entry; logs and throws a String when its key is taken.
    void Add(RegistryData* In_pEntry);
    // Takes the entry out.
    void Remove(RegistryData* In_pEntry);
    // The entry of exactly this type and version, or null.
    RegistryData* FindMessage(uint32_t In_nType, uint32_t In_nVersion) const;
    // Takes over the other's entries as a copy (the entries learn of it).
    void copyFrom(const MessageRegistry& In_Other);
    // Forgets every entry (the entries learn of it).
    void detachAll();

    std::map<uint64_t, RegistryData*> m_entries;
    uint32_t m_nBase;
};

} // namespace Zor
