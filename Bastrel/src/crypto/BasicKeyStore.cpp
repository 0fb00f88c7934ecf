/*
 * Keeps crypt keys in memory by name, each with an expiry, and records which name is current for
 * each group. updateKey() and updateCurrentKey() put keys in; getKey() and getCurrentKey() look
 * them up, can turn to a second store, and call requestKey() at most once before looking again.
 * Results are reported through a return code and a text beside the key. The methods hold m_Lock
 * throughout and call one another while holding it, so it has to be recursive.
 */
#include <Zor/BasicKeyStore.h>

#include <Zor/LockGuard.h>
#include <Zor/SectionExt.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass BasicKeyStore::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_KEYSTORE_TYPES){
    "BasicKeyStore", &KeyStoreInterface::s_TypeClass, nullptr, 0};

namespace
{
// Expiry times are compared with this, so they have to be in UTC as well.
DateTime nowUTC()
{
    DateTime now;
    now.setToUTCTime();
    return now;
}
} // namespace

KeyStoreInterface::KeyInfo BasicKeyStore::getKeyInfo(const String& In_sName)
{
    LockGuard guard(m_Lock);
    // An unknown name gives a default KeyInfo. The expiry is not checked here, so an expired key
    // can still be returned until a lookup drops it.
    KeyInfo info;
    const auto found = m_Keys.find(In_sName);
    if (found != m_Keys.end())
    {
        info.key = found->second.key;
        info.expiry = found->second.expiry;
        info.permanent = found->second.permanent;
    }
    return info;
}

KeyStoreInterface::KeyInfo BasicKeyStore::getCurrentKeyInfo(const String& In_sGroup, String& Out_sName)
{
    LockGuard guard(m_Lock);
    const auto current = m_CurrentKeys.find(In_sGroup);
    if (current == m_CurrentKeys.end())
        return KeyInfo();
    // Written only when the group has a current key; otherwise the caller's name stays as it was.
    Out_sName = current->second;
    return getKeyInfo(Out_sName);
}

AutoPointer<CryptKey> BasicKeyStore::getKeyWithoutRequest(const String& In_sName, String& Out_sRC,
                                                          VarText& Out_Text)
{
    LockGuard guard(m_Lock);
    const auto found = m_Keys.find(In_sName);
    if (found == m_Keys.end())
    {
        Out_sRC = SectionExt::RC_FAILED;
        Out_Text = VarText("The key was not found");
        return AutoPointer<CryptKey>();
    }
    Entry& entry = found->second;
    // The expiry counts only while permanent is 0. A null key is what an earlier drop leaves
    // behind: the entry stays in the map, so the name goes on answering RC_TIMEOUT and not
    // RC_FAILED.
    if (entry.key.isNull() || (entry.permanent == 0 && entry.expiry < nowUTC()))
    {
        // An expired key is dropped for good.
        entry.key.clear();
        Out_sRC = SectionExt::RC_TIMEOUT;
        Out_Text = VarText("The key is no longer usable");
        return AutoPointer<CryptKey>();
    }
    Out_sRC = SectionExt::RC_OK;
    Out_Text = VarText();
    return entry.key;
}

AutoPointer<CryptKey> BasicKeyStore::getCurrentKeyWithoutRequest(const String& In_sGroup, String& Out_sName,
                                                                 String& Out_sRC, VarText& Out_Text)
{
    LockGuard guard(m_Lock);
    const auto current = m_CurrentKeys.find(In_sGroup);
    if (current == m_CurrentKeys.end())
    {
        Out_sRC = SectionExt::RC_FAILED;
        if (In_sGroup.isEmpty())
            Out_Text = VarText("No active key found");
        else
            Out_Text = VarText("No active key for '$1' found", In_sGroup);
        return AutoPointer<CryptKey>();
    }
    Out_sName = current->second;
    return getKey(Out_sName, Out_sRC, Out_Text);
}

AutoPointer<CryptKey> BasicKeyStore::getKey(const String& In_sName, String& Out_sRC, VarText& Out_Text)
{
    LockGuard guard(m_Lock);
    AutoPointer<CryptKey> key = getKeyWithoutRequest(In_sName, Out_sRC, Out_Text);
    bool requested = false;
    // Runs at most twice: own map, second store, request, own map again. If the key is still
    // missing then, requested ends the second round before the second store is asked again.
    for (;;)
    {
        if (!key.isNull())
            return key;
        // An expired key is not asked for again.
        if (Out_sRC == SectionExt::RC_TIMEOUT || requested)
            return AutoPointer<CryptKey>();
        if (!m_SecondStore.isNull())
        {
            key = m_SecondStore->getKeyWithoutRequest(In_sName, Out_sRC, Out_Text);
            if (!key.isNull())
                return key;
            // The second store knew the key but it has expired, so no request follows.
            if (Out_sRC == SectionExt::RC_TIMEOUT)
                return AutoPointer<CryptKey>();
        }
        // The first argument is 0 for a request by key name; getCurrentKey() passes 1 with a
        // group. m_Lock is held at this point, so an implementation calling updateKey() from here
        // takes it a second time.
        if (!requestKey(0, In_sName, Out_sRC, Out_Text))
            return AutoPointer<CryptKey>();
        requested = true;
        key = getKeyWithoutRequest(In_sName, Out_sRC, Out_Text);
    }
}

AutoPointer<CryptKey> BasicKeyStore::getCurrentKey(const String& In_sGroup, String& Out_sName,
                                                   String& Out_sRC, VarText& Out_Text,
                                                   bool In_bUseSecondStore)
{
    LockGuard guard(m_Lock);
    bool requested = false;
    for (;;)
    {
        AutoPointer<CryptKey> key;
        // One source is asked, not both: with In_bUseSecondStore set, the keys held here are not
        // considered.
        if (!In_bUseSecondStore)
            key = getCurrentKeyWithoutRequest(In_sGroup, Out_sName, Out_sRC, Out_Text);
        else if (!m_SecondStore.isNull())
            key = m_SecondStore->getCurrentKeyWithoutRequest(In_sGroup, Out_sName, Out_sRC, Out_Text);
        else
        {
            Out_sRC = SectionExt::RC_FAILED;
            Out_Text = VarText("No active key found");
        }
        // Unlike getKey(), this doesn't stop at RC_TIMEOUT, because a request can bring the group
        // a new current key. After the request, the result of the second lookup is returned
        // whatever it is.
        if (!key.isNull() || requested)
            return key;
        if (!requestKey(1, In_sGroup, Out_sRC, Out_Text))
            return AutoPointer<CryptKey>();
        requested = true;
    }
}

bool BasicKeyStore::isKeyStoreReady(const String& In_sGroup)
{
    LockGuard guard(m_Lock);
    // Tells only that a current name is recorded; the key behind it is not checked.
    return m_CurrentKeys.find(In_sGroup) != m_CurrentKeys.end();
}

void BasicKeyStore::updateKey(const String& In_sName, const KeyInfo& In_Info)
{
    LockGuard guard(m_Lock);
    // Creates the entry if the name is new. Overwriting an existing one also revives a name whose
    // expired key was dropped.
    Entry& entry = m_Keys[In_sName];
    entry.key = In_Info.key;
    entry.expiry = In_Info.expiry;
    entry.permanent = In_Info.permanent;
}

void BasicKeyStore::updateCurrentKey(const String& In_sGroup, const String& In_sName, const KeyInfo& In_Info)
{
    LockGuard guard(m_Lock);
    const auto current = m_CurrentKeys.find(In_sGroup);
    if (current == m_CurrentKeys.end())
        m_CurrentKeys.emplace(In_sGroup, In_sName);
    else
    {
        // The key it replaces stays usable until its own expiry.
        const auto previous = m_Keys.find(current->second);
        // Must come before the new entry is written. If In_sName is already the current name, both
        // are the same entry: its flag is cleared here and set to 1 again below. In the other
        // order the current key would be left with 0 and could expire.
        if (previous != m_Keys.end())
            previous->second.permanent = 0;
        current->second = In_sName;
    }
    Entry& entry = m_Keys[In_sName];
    entry.key = In_Info.key;
    entry.expiry = In_Info.expiry;
    // In_Info.permanent is ignored. If B replaces A, A drops to 0 and its expiry starts to count,
    // while B gets 1 and is usable past its own.
    entry.permanent = 1;
}

void BasicKeyStore::setSecondStore(KeyStoreInterface* In_pStore)
{
    LockGuard guard(m_Lock);
    m_SecondStore = In_pStore;
}

} // namespace Zor
