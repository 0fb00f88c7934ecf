#pragma once

#include <cstdint>
#include <vector>

namespace Zor
{

class Message;
class MessageRegistry;
class SyncObject;

// One message kind in a registry: its type and version and the factory that makes an empty
// message of that kind. Building the entry registers it; destroying it takes it out again.
// Typically one static entry per message kind.
class RegistryData
{
public:
    // The factory: a new message (use count 0) made for the creator.
    using Factory = Message* (*)(SyncObject* In_pCreator);

    // Registers the kind; throws a String when (type, version) is registered already.
    RegistryData(uint32_t In_nType, uint32_t In_nVersion, Factory In_pFactory, MessageRegistry* In_pRegistry);
    // Takes the kind out of its registry (and out of the registries copied from it).
    ~RegistryData();

    // An entry stands for one registration: copying one would register a kind twice.
    RegistryData(const RegistryData&) = delete;
    RegistryData& operator=(const RegistryData&) = delete;

    // The message type as the protocol sees it.
    uint32_t m_nType;
    // The message version.
    uint32_t m_nVersion;
    // Makes an empty message of this kind.
    Factory m_pFactory;
    // The registry that holds the entry; null once it is gone.
    MessageRegistry* m_pRegistry;

private:
    friend class MessageRegistry;
    // Registries made as copies of m_pRegistry that hold this entry as well.
    std::vector<MessageRegistry*> m_copies;
};

} // namespace Zor
