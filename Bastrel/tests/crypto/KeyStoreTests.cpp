/*
 * Tests looking up keys by name, the current key of a group, the requests a store makes when it
 * finds nothing, and the identifiers built from a text. TestStore stands in for a store that can
 * ask for keys: it logs each request and may enter the key on the spot, so that the lookup which
 * asked can succeed. Expiry and the permanent mark together decide whether a stored key is still
 * served, and making another key current moves that mark. The last two tests use the global store,
 * which is built at load; its key setting therefore has to be in the environment before a process
 * starts.
 */
#include <Zor/AESCryptKey.h>
#include <Zor/BasicKeyStore.h>
#include <Zor/ByteBuffer.h>
#include <Zor/Duration.h>
#include <Zor/MinimalKeyStoreInterface.h>
#include <Zor/SectionExt.h>

#include "crypto/DefaultKeyMaterial.h"
#include "UseCountOracle.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

// A store that counts requests and can answer one by entering the key asked for.
class TestStore : public BasicKeyStore
{
public:
    // Logs the request as kind and name, such as "0:missing". If supply is set, the key is entered
    // into this same store: kind 0 under the name asked for, any other kind as the current key
    // "supplied" of that group. The return value is answer, whether or not a key was entered.
    bool requestKey(int In_nKind, const String& In_sNameOrGroup, String& Out_sRC, VarText&) override
    {
        requests.push_back(std::to_string(In_nKind) + ":" + In_sNameOrGroup.c_str());
        Out_sRC = SectionExt::RC_FAILED;
        if (!supply.isNull())
        {
            KeyInfo info;
            info.key = supply;
            info.expiry = later();
            if (In_nKind == 0)
                updateKey(In_sNameOrGroup, info);
            else
                updateCurrentKey(In_sNameOrGroup, String("supplied"), info);
        }
        return answer;
    }

    static DateTime later()
    {
        DateTime t;
        t.setToUTCTime();
        // A whole year away from now, so the time a test takes cannot turn a valid key into an
        // expired one or the reverse.
        return t.years(t.years() + 1, true);
    }
    static DateTime earlier()
    {
        DateTime t;
        t.setToUTCTime();
        return t.years(t.years() - 1, true);
    }

    std::vector<std::string> requests;
    // Key entered by the next requests; while it is null, a request delivers nothing.
    AutoPointer<CryptKey> supply;
    // What requestKey returns. True with no supply plays a request that was accepted but brought
    // no key.
    bool answer = true;
};

AutoPointer<CryptKey> newKey()
{
    auto* key = new AESCryptKey();
    key->setRandKey();
    return AutoPointer<CryptKey>(key);
}

// Permanent defaults to 0, which lets the expiry decide. With 1 the key is served even after its
// expiry.
KeyStoreInterface::KeyInfo infoOf(const AutoPointer<CryptKey>& In_Key, const DateTime& In_Expiry,
                                  unsigned int In_nPermanent = 0)
{
    KeyStoreInterface::KeyInfo info;
    info.key = In_Key;
    info.expiry = In_Expiry;
    info.permanent = In_nPermanent;
    return info;
}

class KeyStoreTest : public LeakCheckedTest
{
};

TEST_F(KeyStoreTest, LookupExpiryAndRequests)
{
    AutoPointer<TestStore> store(new TestStore());
    const AutoPointer<CryptKey> key = newKey();
    String rc;
    // The text starts out filled so that the successful lookup below has to clear it.
    VarText text("stale");

    store->updateKey(String("valid"), infoOf(key, TestStore::later()));
    // Comparing pointers shows that the store hands out the very key object that was entered, not
    // an equal copy.
    EXPECT_EQ(store->getKeyWithoutRequest(String("valid"), rc, text).ptr(), key.ptr());
    EXPECT_EQ(rc, SectionExt::RC_OK);
    EXPECT_TRUE(text.getText().isEmpty());

    store->updateKey(String("forever"), infoOf(key, TestStore::earlier(), 1));
    EXPECT_FALSE(store->getKeyWithoutRequest(String("forever"), rc, text).isNull())
        << "permanent keys never expire";

    // An expired key answers RC_TIMEOUT, loses its key for good, and is never requested.
    store->updateKey(String("old"), infoOf(key, TestStore::earlier()));
    // The first round finds an expired key, the second an entry that has already lost its key.
    // Both must give the same code and text.
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(store->getKeyWithoutRequest(String("old"), rc, text).isNull());
        EXPECT_EQ(rc, SectionExt::RC_TIMEOUT);
        EXPECT_EQ(text.getText(), String("The key is no longer usable"));
    }
    EXPECT_TRUE(store->getKeyInfo(String("old")).key.isNull());
    EXPECT_TRUE(store->getKey(String("old"), rc, text).isNull());
    EXPECT_TRUE(store->requests.empty());

    // A missing key is requested once.
    EXPECT_TRUE(store->getKeyWithoutRequest(String("missing"), rc, text).isNull());
    EXPECT_EQ(rc, SectionExt::RC_FAILED);
    EXPECT_EQ(text.getText(), String("The key was not found"));
    EXPECT_TRUE(store->getKey(String("missing"), rc, text).isNull());
    // One entry proves that the lookup after an accepted request does not ask again, even though
    // the key is still not there.
    EXPECT_EQ(store->requests, std::vector<std::string>{"0:missing"});
    store->answer = false;
    EXPECT_TRUE(store->getKey(String("missing"), rc, text).isNull());
    // A new getKey for the same name asks anew: earlier requests are not remembered. The refused
    // request counts as well, which makes two.
    EXPECT_EQ(store->requests.size(), 2u);
    // A request that supplies the key makes the lookup succeed.
    store->answer = true;
    store->supply = key;
    // The first look fails, requestKey enters the key under "delivered", and the repeated look
    // finds it.
    EXPECT_EQ(store->getKey(String("delivered"), rc, text).ptr(), key.ptr());
    EXPECT_EQ(store->requests.back(), "0:delivered");

    // The second store is asked before anybody is.
    AutoPointer<TestStore> second(new TestStore());
    const AutoPointer<CryptKey> other = newKey();
    second->updateKey(String("shared"), infoOf(other, TestStore::later()));
    store->setSecondStore(second);
    const size_t before = store->requests.size();
    EXPECT_EQ(store->getKey(String("shared"), rc, text).ptr(), other.ptr());
    EXPECT_EQ(store->requests.size(), before);
    // The second store was searched without being made to request anything itself.
    EXPECT_TRUE(second->requests.empty());
    store->setSecondStore(nullptr);
}

TEST_F(KeyStoreTest, CurrentKeysAndRotation)
{
    AutoPointer<TestStore> store(new TestStore());
    String name, rc;
    VarText text;
    EXPECT_TRUE(store->getCurrentKeyWithoutRequest(String("abc"), name, rc, text).isNull());
    EXPECT_EQ(rc, SectionExt::RC_FAILED);
    EXPECT_EQ(text.getText(), String("No active key for 'abc' found"));
    EXPECT_TRUE(store->getCurrentKeyWithoutRequest(String(), name, rc, text).isNull());
    EXPECT_EQ(text.getText(), String("No active key found"));
    EXPECT_FALSE(store->isKeyStoreReady(String("group")));

    const AutoPointer<CryptKey> first = newKey();
    const AutoPointer<CryptKey> second = newKey();
    // The first key's own expiry has passed: it lives on only while it is current.
    store->updateCurrentKey(String("group"), String("k1"), infoOf(first, TestStore::earlier()));
    EXPECT_TRUE(store->isKeyStoreReady(String("group")));
    EXPECT_EQ(store->getCurrentKey(String("group"), name, rc, text, false).ptr(), first.ptr());
    EXPECT_EQ(name, String("k1"));
    // Becoming current set the mark to 1 although infoOf passed 0. That is why k1 was served above
    // in spite of its past expiry.
    EXPECT_EQ(store->getKeyInfo(String("k1")).permanent, 1u);

    // Rotation takes the mark from k1 and gives it to k2. From then on k1 is judged by its own
    // expiry, which lies a year back, so the getKey below ends in RC_TIMEOUT.
    store->updateCurrentKey(String("group"), String("k2"), infoOf(second, TestStore::later()));
    EXPECT_EQ(store->getKeyInfo(String("k1")).permanent, 0u);
    EXPECT_EQ(store->getKeyInfo(String("k2")).permanent, 1u);
    String current;
    EXPECT_EQ(store->getCurrentKeyInfo(String("group"), current).key.ptr(), second.ptr());
    EXPECT_EQ(current, String("k2"));
    EXPECT_TRUE(store->getKey(String("k1"), rc, text).isNull());
    EXPECT_EQ(rc, SectionExt::RC_TIMEOUT);
    EXPECT_TRUE(store->requests.empty());

    // A group without a current key is requested once (kind 1).
    EXPECT_TRUE(store->getCurrentKey(String("other"), name, rc, text, false).isNull());
    EXPECT_EQ(store->requests, std::vector<std::string>{"1:other"});
    store->supply = second;
    // The request of kind 1 makes TestStore enter the key as current for "late", so the name that
    // comes back is "supplied".
    EXPECT_EQ(store->getCurrentKey(String("late"), name, rc, text, false).ptr(), second.ptr());
    EXPECT_EQ(name, String("supplied"));
    // With the second store asked and none set, there is nothing to find.
    store->supply.clear();
    store->answer = false;
    // The group still has k2 as its current key here, yet the result is null: with true as last
    // argument the store's own entry is not used.
    EXPECT_TRUE(store->getCurrentKey(String("group"), name, rc, text, true).isNull());
}

TEST_F(KeyStoreTest, UniqueIdentifiers)
{
    // The two clock readings enclose the creation of the identifier, so the time stored in it can
    // be checked without knowing it exactly.
    DateTime before;
    before.setToUTCTime();
    const String text("job 17");
    const String uid = KeyStoreInterface::createBase64UID(text);
    DateTime after;
    after.setToUTCTime();
    // The same text must give a different identifier on the next call.
    EXPECT_NE(uid, KeyStoreInterface::createBase64UID(text));

    ByteBuffer bytes;
    ASSERT_TRUE(uid.convertFromBase64(bytes));
    // 64 bytes of SHA-512 digest are followed by a 16-byte tail, whose first 8 bytes hold the
    // creation time in milliseconds.
    ASSERT_EQ(bytes.getSize(), 80u);
    const unsigned char* b = bytes.getData();
    uint64_t milliseconds = 0;
    // The time is stored low byte first, so the loop starts at byte 71 and shifts its way down to
    // byte 64.
    for (int i = 7; i >= 0; --i)
        milliseconds = (milliseconds << 8) | b[64 + i];
    EXPECT_GE(milliseconds, before.millisecondsFromZero());
    EXPECT_LE(milliseconds, after.millisecondsFromZero());
    std::string input(text.c_str());
    // The digest covers the text followed by the tail, so it can be recomputed from the identifier
    // and the text.
    input.append(reinterpret_cast<const char*>(b + 64), 16);
    unsigned char digest[64];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha512(), nullptr), 1);
    EXPECT_EQ(memcmp(digest, b, 64), 0);
}

// The global store serves the library's default key; it is built at load and lives for good,
// so this test keeps out of the use-count check.
TEST(GlobalKeyStoreTest, ServesTheDefaultKey)
{
    KeyStoreInterface* store = KeyStoreInterface::s_pGlobalKeyStore;
    ASSERT_NE(store, nullptr);
    String name, rc;
    VarText text;
    AutoPointer<CryptKey> key = store->getCurrentKey(String(), name, rc, text, false);
    ASSERT_FALSE(key.isNull()) << text.getText().c_str();
    EXPECT_EQ(name, String("9.0"));
    EXPECT_EQ(rc, SectionExt::RC_OK);
    // The same key object also answers to the empty name, but as an entry of its own: "9.0"
    // carries the permanent mark, the unnamed entry has the greatest date as its expiry instead.
    EXPECT_EQ(store->getKey(String(), rc, text).ptr(), key.ptr());
    EXPECT_EQ(store->getKeyInfo(String("9.0")).permanent, 1u);
    const KeyStoreInterface::KeyInfo unnamed = store->getKeyInfo(String());
    EXPECT_EQ(unnamed.permanent, 0u);
    EXPECT_TRUE(unnamed.expiry == DateTime::s_MaxDateTime);
    EXPECT_FALSE(store->isKeyStoreReady(String()));
    EXPECT_FALSE(store->requestKey(0, String("x"), rc, text));
    EXPECT_EQ(rc, SectionExt::RC_ERROR);
    EXPECT_TRUE(store->getKey(String("unknown"), rc, text).isNull());
    EXPECT_EQ(rc, SectionExt::RC_FAILED);

    // Without a key setting it is the built-in key.
    unsigned char builtIn[32];
    DefaultKeyMaterial::builtIn(builtIn);
    ByteBuffer bytes;
    ASSERT_TRUE(key->getKey(bytes));
    ASSERT_EQ(bytes.getSize(), 32u);
    EXPECT_EQ(memcmp(bytes.getData(), builtIn, 32), 0);
    String cipher, plain;
    // The cast relies on the default key being an AESCryptKey, as the general key type is what the
    // store returns.
    ASSERT_TRUE(static_cast<AESCryptKey*>(key.ptr())->Encrypt(String("round trip"), cipher));
    ASSERT_TRUE(static_cast<AESCryptKey*>(key.ptr())->Decrypt(cipher, plain));
    EXPECT_EQ(plain, String("round trip"));
}

// An installation's key file replaces the built-in key; an unusable one leaves the store without a
// key. The store is built while the library loads, so each case runs in a process of its own.
TEST(GlobalKeyStoreTest, KeyFileSetting)
{
    char pattern[] = "/tmp/zorksXXXXXX";
    const std::string dir = mkdtemp(pattern);
    std::string raw(32, '\0');
    // The bytes run from 0xA0 to 0xBF. They must be the same in every process, because the child
    // compares its own raw with the file its parent wrote.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = static_cast<char>(0xA0 + i);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // child process reads it.
    std::ofstream(dir + "/good.key", std::ios::binary) << raw;
    std::ofstream(dir + "/bad.key", std::ios::binary) << "short";

    // The threadsafe style starts the test program again instead of only forking. The child
    // inherits the variable set by the parent, so its library loads with that setting, and then
    // runs this test from the top up to its own case.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto currentKey = []
    {
        String name, rc;
        VarText text;
        return KeyStoreInterface::s_pGlobalKeyStore->getCurrentKey(String(), name, rc, text, false);
    };
    // Each case runs in a fresh process that made a folder of its own, removed before it ends.
    auto finish = [&](bool In_bPassed)
    {
        // The child made a second folder when it ran the lines above. It leaves through exit and
        // does not reach the clean-up at the end of the test.
        std::system(("rm -rf '" + dir + "'").c_str());
        exit(In_bPassed ? 0 : 1);
    };
    auto servesFileKey = [&]
    {
        AutoPointer<CryptKey> key = currentKey();
        ByteBuffer bytes;
        // Only the exit code reaches the parent, so the whole comparison is folded into 0 or 1.
        finish(!key.isNull() && key->getKey(bytes) && bytes.getSize() == 32 &&
               memcmp(bytes.getData(), raw.data(), 32) == 0);
    };
    auto servesNoKey = [&] { finish(currentKey().isNull()); };

    setenv(DefaultKeyMaterial::s_pKeyFileVariable, (dir + "/good.key").c_str(), 1);
    EXPECT_EXIT(servesFileKey(), testing::ExitedWithCode(0), "");
    setenv(DefaultKeyMaterial::s_pKeyFileVariable, (dir + "/bad.key").c_str(), 1);
    // The pattern is matched against the child's error output: rejecting the file has to name the
    // variable there.
    EXPECT_EXIT(servesNoKey(), testing::ExitedWithCode(0), "ZOR_KEYSTORE_KEY_FILE");
    // Without this, processes started later by this program would inherit the unusable key file.
    unsetenv(DefaultKeyMaterial::s_pKeyFileVariable);
    std::system(("rm -rf '" + dir + "'").c_str());
}

} // namespace
} // namespace Zor::Testing
