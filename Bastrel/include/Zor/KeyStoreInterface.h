#pragma once

#include <Zor/AutoPointer.h>
#include <Zor/CryptKey.h>
#include <Zor/DateTime.h>
#include <Zor/RefObject.h>
#include <Zor/String.h>
#include <Zor/VarText.h>

namespace Zor
{

// An abstract store of named keys with validity times, and per key group the name of its current
// key. One store may be installed process-wide.
class KeyStoreInterface : public RefObject
{
public:
    // Type "KeyStoreInterface" (base "RefObject").
    static TypeClass s_TypeClass;
    // The process-wide key store, or null.
    static KeyStoreInterface* s_pGlobalKeyStore;

    // A key with its expiry (UTC) and whether it never expires (non-zero).
    struct KeyInfo
    {
        // The key; empty in the empty KeyInfo.
        AutoPointer<CryptKey> key;
        // The expiry, UTC.
        DateTime expiry;
        // Non-zero: the key does not expire.
        unsigned int permanent = 0;
    };

    // Type "KeyStoreInterface".
    const TypeClass& getType() const override { return s_TypeClass; }

    // The key, expiry and flag stored under the name; the empty KeyInfo when none.
    virtual KeyInfo getKeyInfo(const String& In_sName) = 0;
    // The KeyInfo of the group's current key (its name into Out_sName); the empty KeyInfo when none.
    virtual KeyInfo getCurrentKeyInfo(const String& In_sGroup, String& Out_sName) = 0;
    // The usable key of that name, without asking anybody for it; rc and text tell why not.
    virtual AutoPointer<CryptKey> getKeyWithoutRequest(const String& In_sName, String& Out_sRC,
                                                       VarText& Out_Text) = 0;
    // The group's current key (its name into Out_sName), the key itself looked up with getKey.
    virtual AutoPointer<CryptKey> getCurrentKeyWithoutRequest(const String& In_sGroup, String& Out_sName,
                                                              String& Out_sRC, VarText& Out_Text) = 0;
    // The key of that name; a missing one is requested once.
    virtual AutoPointer<CryptKey> getKey(const String& In_sName, String& Out_sRC, VarText& Out_Text) = 0;
    // The group's current key from this store (or with In_bUseSecondStore from the second one); a
    // missing one is requested once.
    virtual AutoPointer<CryptKey> getCurrentKey(const String& In_sGroup, String& Out_sName, String& Out_sRC,
                                                VarText& Out_Text, bool In_bUseSecondStore) = 0;
    // True when the group has a current key.
    virtual bool isKeyStoreReady(const String& In_sGroup) = 0;
    // Asks whoever provides keys for a missing one (kind 0: the key of that name; 1: the current key
    // of that group); true when it may be looked up again.
    virtual bool requestKey(int In_nKind, const String& In_sNameOrGroup, String& Out_sRC,
                            VarText& Out_Text) = 0;

    // Base64 of a SHA-512 digest over the text, the UTC time and 8 random bytes, followed by that
    // time (milliseconds since 1601, little-endian) and those bytes: 80 bytes in all.
    static String createBase64UID(const String& In_sText);

protected:
    // A store nobody holds yet.
    KeyStoreInterface() = default;
    // Stops being the global store when it is.
    ~KeyStoreInterface() override;
};

} // namespace Zor
