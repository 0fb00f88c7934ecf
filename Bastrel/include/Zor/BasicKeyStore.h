#pragma once

#include <Zor/KeyStoreInterface.h>
#include <Zor/RecursiveLock.h>

#include <map>

namespace Zor
{

// A key store in memory: named keys with their expiry, the current key of each group, and an
// optional second store asked when this one has no key. Every operation holds the store's lock.
class BasicKeyStore : public KeyStoreInterface
{
public:
    // Type "BasicKeyStore" (base "KeyStoreInterface").
    static TypeClass s_TypeClass;

    // Type "BasicKeyStore".
    const TypeClass& getType() const override { return s_TypeClass; }

    // The key, expiry and flag stored under the name; the empty KeyInfo when none.
    KeyInfo getKeyInfo(const String& In_sName) override;
    // The KeyInfo of the group's current key (its name into Out_sName); the empty KeyInfo when none.
    KeyInfo getCurrentKeyInfo(const String& In_sGroup, String& Out_sName) override;
    // The usable key: "RC_FAILED" when unknown, "RC_TIMEOUT" (and the key dropped for good) when
    // expired, else "RC_OK" with the text cleared.
    AutoPointer<CryptKey> getKeyWithoutRequest(const String& In_sName, String& Out_sRC,
                                               VarText& Out_Text) override;
    // The group's current key; "RC_FAILED" when the group has none.
    AutoPointer<CryptKey> getCurrentKeyWithoutRequest(const String& In_sGroup, String& Out_sName,
                                                      String& Out_sRC, VarText& Out_Text) override;
    // The key; a missing one is looked for in the second store, then requested once. An expired key is
    // not requested.
    AutoPointer<CryptKey> getKey(const String& In_sName, String& Out_sRC, VarText& Out_Text) override;
    // The group's current key; a missing one is requested once.
    AutoPointer<CryptKey> getCurrentKey(const String& In_sGroup, String& Out_sName, String& Out_sRC,
                                        VarText& Out_Text, bool In_bUseSecondStore) override;
    // True when the group has a current key.
    bool isKeyStoreReady(const String& In_sGroup) override;

    // Sets (or creates) the entry of the name from the info.
    void updateKey(const String& In_sName, const KeyInfo& In_Info);
    // Makes the name the group's current key (permanent); the previous current key keeps its expiry
    // but stops being permanent.
    void updateCurrentKey(const String& In_sGroup, const String& In_sName, const KeyInfo& In_Info);
    // Sets the store asked when this one has no key (empty: none).
    void setSecondStore(KeyStoreInterface* In_pStore);

protected:
    // An empty store nobody holds yet.
    BasicKeyStore() = default;
    // Drops the keys.
    ~BasicKeyStore() override = default;

    RecursiveLock m_Lock;

private:
    struct Entry
    {
        AutoPointer<CryptKey> key;
        DateTime expiry;
        unsigned int permanent = 0;
    };

    std::map<String, Entry> m_Keys;
    std::map<String, String> m_CurrentKeys;
    AutoPointer<KeyStoreInterface> m_SecondStore;
};

} // namespace Zor
