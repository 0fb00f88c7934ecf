/*
 * Maps message type and version to entries whose factories create the messages. The entries are
 * not owned: a RegistryData adds itself when constructed and removes itself when destroyed. It
 * therefore remembers its registry in m_pRegistry and each copy of that registry in m_copies, and
 * both sides must be updated together or one is left with a dangling pointer.
 */
#include <Zor/MessageRegistry.h>

#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/String.h>

#include "library/LoadOrder.h"

#include <algorithm>

namespace Zor
{

TypeClass MessageRegistry::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "MessageRegistry", &RefObject::s_TypeClass, nullptr, 0};

// ---- RegistryData ----

RegistryData::RegistryData(uint32_t In_nType, uint32_t In_nVersion, Factory In_pFactory,
                           MessageRegistry* In_pRegistry)
    : m_nType(In_nType), m_nVersion(In_nVersion), m_pFactory(In_pFactory), m_pRegistry(In_pRegistry)
{
    // For a duplicate, Add throws before storing anything, so the map holds no pointer to the
    // entry whose construction failed.
    if (m_pRegistry)
        m_pRegistry->Add(this);
}

RegistryData::~RegistryData()
{
    if (m_pRegistry)
        m_pRegistry->Remove(this);
    // Remove takes each copy out of m_copies, so the copies are walked on a list of their own.
    const std::vector<MessageRegistry*> copies = m_copies;
    for (MessageRegistry* copy : copies)
        copy->Remove(this);
}

// ---- MessageRegistry ----

MessageRegistry::MessageRegistry(uint32_t In_nBase) : m_nBase(In_nBase) {}

MessageRegistry::MessageRegistry(const MessageRegistry& In_Other) : RefObject(), m_nBase(In_Other.m_nBase)
{
    copyFrom(In_Other);
}

// Moving copies, so the source keeps its entries and their back pointers to it stay valid.
MessageRegistry::MessageRegistry(MessageRegistry&& In_Other) : RefObject(), m_nBase(In_Other.m_nBase)
{
    copyFrom(In_Other);
}

MessageRegistry& MessageRegistry::operator=(const MessageRegistry& In_Other)
{
    if (this != &In_Other)
    {
        // The old entries must forget this registry before the map is replaced. The
        // self-assignment check matters here, as detaching would empty the source too.
        detachAll();
        // The copied keys were computed with the other registry's base, so lookups work only with
        // that base.
        m_nBase = In_Other.m_nBase;
        copyFrom(In_Other);
    }
    return *this;
}

MessageRegistry& MessageRegistry::operator=(MessageRegistry&& In_Other)
{
    return *this = static_cast<const MessageRegistry&>(In_Other);
}

MessageRegistry::~MessageRegistry()
{
    detachAll();
}

void MessageRegistry::copyFrom(const MessageRegistry& In_Other)
{
    m_entries = In_Other.m_entries;
    // Registers this copy with each entry, so that the entry's destructor can remove itself here
    // as well.
    for (auto& [key, entry] : m_entries)
        entry->m_copies.push_back(this);
}

void MessageRegistry::detachAll()
{
    for (auto& [key, entry] : m_entries)
    {
        // An entry may know this registry as its original or as a copy, so both links are cut.
        if (entry->m_pRegistry == this)
            entry->m_pRegistry = nullptr;
        std::erase(entry->m_copies, this);
    }
    m_entries.clear();
}

uint64_t MessageRegistry::keyOf(uint32_t In_nType, uint32_t In_nVersion) const
{
    // The version fills the upper half and the type relative to the base the lower: base 100, type
    // 105 and version 2 give 0x0000000200000005.
    return (static_cast<uint64_t>(In_nVersion) << 32) | static_cast<uint32_t>(In_nType - m_nBase);
}

// One type may be registered under several versions; a repeated pair of type and version is logged
// and thrown as a String.
void MessageRegistry::Add(RegistryData* In_pEntry)
{
    const uint64_t key = keyOf(In_pEntry->m_nType, In_pEntry->m_nVersion);
    if (m_entries.count(key))
    {
        const String text = String::getFormatted("message %u with version %u already registered",
                                                 In_pEntry->m_nType, In_pEntry->m_nVersion);
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_ALWAYS, "%s", text.c_str());
        throw text;
    }
    m_entries.emplace(key, In_pEntry);
}

void MessageRegistry::Remove(RegistryData* In_pEntry)
{
    const auto found = m_entries.find(keyOf(In_pEntry->m_nType, In_pEntry->m_nVersion));
    // The address is compared too, because after a change of base the key may lead to a different
    // entry.
    if (found != m_entries.end() && found->second == In_pEntry)
        m_entries.erase(found);
    else
    {
        // The base changed since the entry came in: find it by address.
        std::erase_if(m_entries, [In_pEntry](const auto& In_Item) { return In_Item.second == In_pEntry; });
    }
    std::erase(In_pEntry->m_copies, this);
    if (In_pEntry->m_pRegistry == this)
        In_pEntry->m_pRegistry = nullptr;
}

RegistryData* MessageRegistry::FindMessage(uint32_t In_nType, uint32_t In_nVersion) const
{
    const auto found = m_entries.find(keyOf(In_nType, In_nVersion));
    return found == m_entries.end() ? nullptr : found->second;
}

// Returns a new message with one use taken, which the caller must release. An unknown type, an
// entry without a factory and a factory that returns null all yield null.
Message* MessageRegistry::GetMessageFor(SyncObject* In_pCreator, uint32_t In_nType, uint32_t In_nVersion)
{
    const RegistryData* entry = FindMessage(In_nType, In_nVersion);
    if (!entry || !entry->m_pFactory)
        return nullptr;
    Message* message = entry->m_pFactory(In_pCreator);
    if (message)
        message->use();
    return message;
}

bool MessageRegistry::AcceptMessage(uint32_t In_nType, uint32_t In_nVersion) const
{
    // Tests registration alone, so an entry without a factory is accepted too.
    return FindMessage(In_nType, In_nVersion) != nullptr;
}

bool MessageRegistry::AcceptMessage(const Message* In_pMessage) const
{
    return In_pMessage && AcceptMessage(In_pMessage->GetType(), In_pMessage->GetVersion());
}

} // namespace Zor
