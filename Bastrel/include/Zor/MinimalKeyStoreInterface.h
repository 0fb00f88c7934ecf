#pragma once

#include <Zor/BasicKeyStore.h>

// The key store the library installs at load as the global one: it serves the library's default key
// as the current key "9.0" of the group with the empty name (and under the empty name), requests
// nothing and never counts as ready.
class MinimalKeyStoreInterface : public Zor::BasicKeyStore
{
public:
    // An empty store; the default key is entered on the first lookup.
    explicit MinimalKeyStoreInterface(Zor::CryptKey* In_pDefaultKey);

    // The lookup without request, after entering the default key on first use.
    Zor::AutoPointer<Zor::CryptKey> getKeyWithoutRequest(const Zor::String& In_sName, Zor::String& Out_sRC,
                                                         Zor::VarText& Out_Text) override;
    // The lookup without request, after entering the default key on first use.
    Zor::AutoPointer<Zor::CryptKey> getCurrentKeyWithoutRequest(const Zor::String& In_sGroup,
                                                                Zor::String& Out_sName, Zor::String& Out_sRC,
                                                                Zor::VarText& Out_Text) override;
    // The same as getKeyWithoutRequest.
    Zor::AutoPointer<Zor::CryptKey> getKey(const Zor::String& In_sName, Zor::String& Out_sRC,
                                           Zor::VarText& Out_Text) override;
    // The same as getCurrentKeyWithoutRequest (there is no second store).
    Zor::AutoPointer<Zor::CryptKey> getCurrentKey(const Zor::String& In_sGroup, Zor::String& Out_sName,
                                                  Zor::String& Out_sRC, Zor::VarText& Out_Text,
                                                  bool In_bUseSecondStore) override;
    // False.
    bool isKeyStoreReady(const Zor::String& In_sGroup) override;
    // Nobody to ask: "RC_ERROR" and false.
    bool requestKey(int In_nKind, const Zor::String& In_sNameOrGroup, Zor::String& Out_sRC,
                    Zor::VarText& Out_Text) override;

private:
    void load();

    Zor::AutoPointer<Zor::CryptKey> m_DefaultKey;
    bool m_bLoaded = false;
};
