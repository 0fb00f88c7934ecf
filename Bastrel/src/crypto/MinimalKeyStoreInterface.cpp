/*
 * A key store that knows just the default key it was constructed with and cannot request others.
 * Lookups go through load, which enters that key into the underlying BasicKeyStore on first use,
 * and are then answered by the base class. The variants that could ask for a key elsewhere do the
 * same as those without a request.
 */
#include <Zor/MinimalKeyStoreInterface.h>

#include <Zor/LockGuard.h>
#include <Zor/SectionExt.h>

using Zor::AutoPointer;
using Zor::CryptKey;
using Zor::String;
using Zor::VarText;

MinimalKeyStoreInterface::MinimalKeyStoreInterface(CryptKey* In_pDefaultKey) : m_DefaultKey(In_pDefaultKey) {}

void MinimalKeyStoreInterface::load()
{
    // The flag is tested under the lock, so threads arriving during the first load wait here and
    // do not find a half-filled store. updateCurrentKey below runs with m_Lock held.
    Zor::LockGuard guard(m_Lock);
    if (m_bLoaded)
        return;
    // Set before the null test, so a store without a default key is not examined again.
    m_bLoaded = true;
    // Without a default key (an unusable key setting) the store stays empty.
    if (m_DefaultKey.isNull())
        return;
    KeyInfo info;
    info.key = m_DefaultKey;
    // The latest possible date keeps the default key from expiring.
    info.expiry = Zor::DateTime::s_MaxDateTime;
    // The same key is entered twice, once with an empty second argument and once with "9.0", so
    // both lead to it.
    updateCurrentKey(String(), String(), info);
    updateCurrentKey(String(), String("9.0"), info);
}

AutoPointer<CryptKey> MinimalKeyStoreInterface::getKeyWithoutRequest(const String& In_sName, String& Out_sRC,
                                                                     VarText& Out_Text)
{
    // Has to come first: before load the base store does not yet hold the default key.
    load();
    return BasicKeyStore::getKeyWithoutRequest(In_sName, Out_sRC, Out_Text);
}

AutoPointer<CryptKey> MinimalKeyStoreInterface::getCurrentKeyWithoutRequest(const String& In_sGroup,
                                                                            String& Out_sName,
                                                                            String& Out_sRC,
                                                                            VarText& Out_Text)
{
    load();
    return BasicKeyStore::getCurrentKeyWithoutRequest(In_sGroup, Out_sName, Out_sRC, Out_Text);
}

AutoPointer<CryptKey> MinimalKeyStoreInterface::getKey(const String& In_sName, String& Out_sRC,
                                                       VarText& Out_Text)
{
    return getKeyWithoutRequest(In_sName, Out_sRC, Out_Text);
}

AutoPointer<CryptKey> MinimalKeyStoreInterface::getCurrentKey(const String& In_sGroup, String& Out_sName,
                                                              String& Out_sRC, VarText& Out_Text, bool)
{
    // The unnamed flag has no influence on the result.
    return getCurrentKeyWithoutRequest(In_sGroup, Out_sName, Out_sRC, Out_Text);
}

// Answers false even when the default key is loaded, so do not wait for it to turn true or use it
// to test whether a key can be found.
bool MinimalKeyStoreInterface::isKeyStoreReady(const String&)
{
    return false;
}

// Fails at once and sets only the return code; the text argument stays as the caller passed it.
bool MinimalKeyStoreInterface::requestKey(int, const String&, String& Out_sRC, VarText&)
{
    Out_sRC = Zor::SectionExt::RC_ERROR;
    return false;
}
