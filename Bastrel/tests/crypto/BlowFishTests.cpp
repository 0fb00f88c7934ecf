/*
 * Checks Blowfish against published vectors and OpenSSL, and with it the stream cipher STMCrypt,
 * the validation values that Crypt derives from texts and Section trees, and the loading of the
 * default key from a file. encryptWith and decryptWith take the cipher by reference because in CBC
 * and CFB its chaining block moves on with the data; the two directions of one stream therefore
 * need an object each, started from the same state. The OpenSSL side is keyed through
 * referenceKey, so both sides use the same key bytes. The default key setting is read once per
 * process, which is why its test starts new processes.
 */
#include <Zor/BlowFish.h>
#include <Zor/STMCrypt.h>
#include <Zor/Section.h>

#include "crypto/BlowFishDefaultKey.h"
#include "CryptoBytes.h"
#include "UseCountOracle.h"

// OpenSSL's own Blowfish is the oracle here; its low-level interface is deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace Zor::Testing
{
namespace
{

// Reads two digits per byte, so "4EF9" gives 0x4E, 0xF9. A single digit left at the end is
// dropped, and std::stoi throws on text that is not hex.
Bytes fromHex(const std::string& In_Hex)
{
    Bytes bytes;
    for (size_t i = 0; i + 1 < In_Hex.size(); i += 2)
        bytes.push_back(static_cast<unsigned char>(std::stoi(In_Hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The output is as long as the input, since no padding is added; the input must be a nonzero
// multiple of 8 bytes, or the cipher throws a const char*. In the chaining modes the call also
// moves In_Cipher on to the next part of the stream.
Bytes encryptWith(BlowFish& In_Cipher, const Bytes& In_Plain)
{
    Bytes out(In_Plain.size());
    In_Cipher.encrypt(reinterpret_cast<char*>(out.data()), reinterpret_cast<const char*>(In_Plain.data()),
                      static_cast<unsigned int>(In_Plain.size()));
    return out;
}

// The counterpart of encryptWith, with the same length rule. For a chained stream, pass the pieces
// in the order they were encrypted, to an object that has not encrypted them itself.
Bytes decryptWith(BlowFish& In_Cipher, const Bytes& In_Cipher_)
{
    Bytes out(In_Cipher_.size());
    In_Cipher.decrypt(reinterpret_cast<char*>(out.data()), reinterpret_cast<const char*>(In_Cipher_.data()),
                      static_cast<unsigned int>(In_Cipher_.size()));
    return out;
}

// OpenSSL keyed the way ours is: at most 56 key bytes.
BF_KEY referenceKey(const Bytes& In_Key)
{
    BF_KEY key;
    // BF_set_key on its own would take up to 72 bytes. Without the cut, a key of 57 bytes or more
    // would give OpenSSL a different key schedule from ours.
    BF_set_key(&key, static_cast<int>(std::min<size_t>(In_Key.size(), 56)), In_Key.data());
    return key;
}

Bytes referenceEcb(const Bytes& In_Key, const Bytes& In_Data, int In_nDirection)
{
    BF_KEY key = referenceKey(In_Key);
    Bytes out(In_Data.size());
    // BF_ecb_encrypt handles exactly one 8-byte block per call, so the loop steps through the
    // data; a size that is not a multiple of 8 would read past the end.
    for (size_t i = 0; i < In_Data.size(); i += 8)
        BF_ecb_encrypt(In_Data.data() + i, out.data() + i, &key, In_nDirection);
    return out;
}

class BlowFishTest : public LeakCheckedTest
{
};

// Published Blowfish vectors (Eric Young's set): 8-byte keys, then one key cut to 1..24 bytes.
TEST_F(BlowFishTest, PublishedVectors)
{
    struct Vector
    {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Vector fixed[] = {
        {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
        {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
        {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
        {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
        {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
        {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
        {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
        {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    };
    for (const Vector& v : fixed)
    {
        const Bytes key = fromHex(v.key);
        BlowFish cipher(reinterpret_cast<const char*>(key.data()), 8);
        EXPECT_EQ(encryptWith(cipher, fromHex(v.plain)), fromHex(v.cipher)) << v.key;
        EXPECT_EQ(decryptWith(cipher, fromHex(v.cipher)), fromHex(v.plain)) << v.key;
    }

    const Bytes longKey = fromHex("F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677");
    const char* variableKey[] = {
        "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05", "B39E44481BDB1E6E",
        "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82", "15750E7A4F4EC577", "122BA70B3AB64AE0",
        "3A833C9AFFC537F6", "9409DA87A90F6BF2", "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F",
        "93142887EE3BE15C", "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
        "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080"};
    // The same plaintext under growing prefixes of longKey: length 1 uses only F0 and is checked
    // against entry 0, length 24 uses the whole key and entry 23.
    for (unsigned int length = 1; length <= 24; ++length)
    {
        BlowFish cipher(reinterpret_cast<const char*>(longKey.data()), length);
        EXPECT_EQ(encryptWith(cipher, fromHex("FEDCBA9876543210")), fromHex(variableKey[length - 1]))
            << "key length " << length;
    }
}

// Every key length up to 56 bytes, and longer keys cut to 56, against OpenSSL's BF_ecb_encrypt.
TEST_F(BlowFishTest, EcbMatchesOpenSSLForAllKeyLengths)
{
    std::mt19937 random(11);
    for (size_t length = 1; length <= 80; ++length)
    {
        const Bytes key = randomBytes(random, length);
        // Whole blocks only, 1 to 16 of them, so 8 to 128 bytes.
        const Bytes plain = randomBytes(random, 8 * (1 + random() % 16));
        BlowFish cipher(reinterpret_cast<const char*>(key.data()), static_cast<unsigned int>(length));
        // From length 57 on, both sides work with the first 56 bytes only.
        const Bytes expected = referenceEcb(key, plain, BF_ENCRYPT);
        ASSERT_EQ(encryptWith(cipher, plain), expected) << "key length " << length;
        ASSERT_EQ(decryptWith(cipher, expected), plain) << "key length " << length;
    }
    // Bytes after the 56th take no part.
    Bytes key = randomBytes(random, 56);
    const Bytes plain = randomBytes(random, 64);
    BlowFish exact(reinterpret_cast<const char*>(key.data()), 56);
    // Keeps the 56 random bytes and puts 72 bytes of 0xA5 behind them, so the two ciphers differ
    // only in key bytes that must not count.
    key.resize(128, 0xA5);
    BlowFish longer(reinterpret_cast<const char*>(key.data()), 128);
    EXPECT_EQ(encryptWith(exact, plain), encryptWith(longer, plain));

    // A key given as String uses all its bytes.
    const String text("side file key");
    // The reference takes size() bytes, 13 here, so a terminating zero counted into the key would
    // show as a difference.
    BlowFish fromString(text);
    EXPECT_EQ(encryptWith(fromString, plain),
              referenceEcb(Bytes(text.c_str(), text.c_str() + text.size()), plain, BF_ENCRYPT));
}

// CBC and CFB keep their chaining block from one call to the next: a stream ciphered in pieces
// equals the same stream ciphered by OpenSSL in one go.
TEST_F(BlowFishTest, ChainingModesCarryOverCalls)
{
    std::mt19937 random(5);
    for (int mode : {BlowFish::ModeCBC, BlowFish::ModeCFB})
        for (int round = 0; round < 20; ++round)
        {
            const Bytes key = randomBytes(random, 1 + random() % 56);
            const Bytes iv = randomBytes(random, 8);
            uint64_t ivValue = 0;
            // The IV is handed over as a number with its first byte highest: bytes 01 02 ... 08
            // become 0x0102030405060708. The other byte order would spoil the first block.
            for (unsigned char b : iv)
                ivValue = (ivValue << 8) | b;
            const Bytes plain = randomBytes(random, 8 * (1 + random() % 40));

            BF_KEY reference = referenceKey(key);
            Bytes expected(plain.size());
            // OpenSSL writes the moving chaining block back into this buffer, so it gets a copy
            // and iv stays as drawn.
            Bytes chain = iv;
            if (mode == BlowFish::ModeCBC)
                BF_cbc_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &reference,
                               chain.data(), BF_ENCRYPT);
            else
            {
                // The position inside the current feedback block, which OpenSSL updates; a new
                // stream has to start at 0.
                int num = 0;
                BF_cfb64_encrypt(plain.data(), expected.data(), static_cast<long>(plain.size()), &reference,
                                 chain.data(), &num, BF_ENCRYPT);
            }

            BlowFish encryptor(reinterpret_cast<const char*>(key.data()),
                               static_cast<unsigned int>(key.size()), mode, ivValue);
            // Copied before anything is encrypted, so it starts from the same key, mode and IV. A
            // copy taken after the first piece would start with a later chaining block and fail to
            // decrypt that piece.
            BlowFish decryptor(encryptor);
            Bytes ciphered;
            Bytes deciphered;
            for (size_t at = 0; at < plain.size();)
            {
                // Pieces of 8 to 32 bytes. What remains is a multiple of 8 too, so the minimum
                // never yields a broken block, which the cipher would refuse.
                const size_t piece = std::min<size_t>(plain.size() - at, 8 * (1 + random() % 4));
                const Bytes part(plain.begin() + at, plain.begin() + at + piece);
                const Bytes out = encryptWith(encryptor, part);
                ciphered.insert(ciphered.end(), out.begin(), out.end());
                // Decrypts the piece just produced, so both objects advance through the stream in
                // step while each keeps its own chaining block.
                const Bytes back = decryptWith(decryptor, out);
                deciphered.insert(deciphered.end(), back.begin(), back.end());
                at += piece;
            }
            ASSERT_EQ(ciphered, expected) << "mode " << mode;
            ASSERT_EQ(deciphered, plain) << "mode " << mode;
        }
}

TEST_F(BlowFishTest, BadLengthsAndKeysAreRefused)
{
    BlowFish cipher;
    char in[16] = "twelve bytes";
    char out[16] = {};
    // Zero is refused as well, not treated as nothing to do.
    for (unsigned int length : {0u, 7u, 12u, 15u})
    {
        try
        {
            cipher.encrypt(out, in, length);
            // FAIL leaves the test by a plain return, not an exception, so the handler below sees
            // only what encrypt throws.
            FAIL() << "length " << length << " was accepted";
        }
        catch (const char* error)
        {
            EXPECT_STREQ(error, "Incorrect buffer length");
        }
        EXPECT_THROW(cipher.decrypt(out, in, length), const char*);
    }
    EXPECT_EQ(out[0], 0) << "nothing is ciphered on a refused length";

    // An empty key or an unknown mode changes nothing; a cipher never keyed refuses to work.
    BlowFish keyed("abc", 3);
    const Bytes plain(8, 0x42);
    const Bytes before = encryptWith(keyed, plain);
    EXPECT_FALSE(keyed.setKey("", 0));
    // The key is good but the mode is not. The comparison below shows that "xyz" was not taken
    // either, so a refused call must not leave the object half changed.
    EXPECT_FALSE(keyed.setKey("xyz", 3, 7));
    EXPECT_FALSE(keyed.setMode(3));
    EXPECT_EQ(encryptWith(keyed, plain), before);
    // The constructor accepts the missing key without throwing; the refusal comes at the first
    // use.
    BlowFish unkeyed(nullptr, 0);
    EXPECT_THROW(encryptWith(unkeyed, plain), const char*);

    // The default constructor keys with a fixed text: two objects agree, in ECB.
    BlowFish first;
    BlowFish second;
    EXPECT_EQ(first.getMode(), BlowFish::ModeECB);
    EXPECT_EQ(encryptWith(first, plain), encryptWith(second, plain));
    EXPECT_NE(encryptWith(first, plain), plain);
}

// A cipher that passes bytes through, to show how the validation value folds its blocks.
class PassThrough : public Crypt
{
public:
    // Sets the width of the blocks that the validation value is folded from; getFrameSize gives
    // the same 8.
    unsigned int getBlockSize() override { return 8; }
    void encrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override
    {
        // memmove, so the output may overlap the input or be the same buffer.
        memmove(Out_pOut, In_pIn, In_nLength);
    }
    void decrypt(char* Out_pOut, const char* In_pIn, unsigned int In_nLength) override
    {
        memmove(Out_pOut, In_pIn, In_nLength);
    }
};

// Reads exactly 8 bytes. It starts from the last one, so byte 0 ends up lowest: 01 followed by
// seven zeros gives 1.
uint64_t littleEndian(const unsigned char* In_pBytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | In_pBytes[i];
    return value;
}

TEST_F(BlowFishTest, ValidationValue)
{
    PassThrough identity;
    // Empty text has no block to fold and gives 0, yet its key is the digit "0" and not an empty
    // string.
    EXPECT_EQ(identity.getValidationValue(String()), 0u);
    EXPECT_EQ(identity.getValidationKey(String()), String("0"));
    // A space is byte 0x20 in the lowest place, so the value is 32, or 1 * 32 + 0 in base 32.
    EXPECT_EQ(identity.getValidationKey(String(" ")), String("10")); // the value 32
    EXPECT_EQ(identity.getFrameSize(), 8u);
    // A short last block keeps the rest of the block before it.
    const unsigned char twelve[] = "ABCDEFGHIJKL";
    const unsigned char tail[] = {'I', 'J', 'K', 'L', 'E', 'F', 'G', 'H'};
    // Blocks are folded by XOR. 'A' ^ 'I', 'B' ^ 'J', 'C' ^ 'K' and 'D' ^ 'L' are 8 each, while E
    // to H meet themselves and cancel, so the value is 0x08080808.
    EXPECT_EQ(identity.getValidationValue(String("ABCDEFGHIJKL")), littleEndian(twelve) ^ littleEndian(tail));

    // With Blowfish, an 8-byte text gives its ECB encryption read little-endian.
    const Bytes key = {'k', 'e', 'y'};
    BlowFish cipher("key", 3);
    const Bytes plain = {'8', ' ', 'b', 'y', 't', 'e', 's', '!'};
    const Bytes expected = referenceEcb(key, plain, BF_ENCRYPT);
    const uint64_t value = cipher.getValidationValue(String("8 bytes!"));
    EXPECT_EQ(value, littleEndian(expected.data()));
    String digits;
    // Takes five bits at a time from the low end and puts each digit in front, so the highest
    // digit leads and no leading zeros appear: 32 gives 0, then 1, which reads "10".
    for (uint64_t v = value; v; v >>= 5)
        digits.insert(0, std::string(1, Crypt::baseChars[v & 31]).c_str());
    EXPECT_EQ(cipher.getValidationKey(String("8 bytes!")), digits);
}

TEST_F(BlowFishTest, STMCryptStreamsAcrossCalls)
{
    std::mt19937 random(3);
    const String key("stream key");
    for (int round = 0; round < 50; ++round)
    {
        // 0 to 99 bytes, odd lengths and the empty text included: the stream cipher has no block
        // to fill.
        const Bytes plain = randomBytes(random, random() % 100);
        const unsigned int n = static_cast<unsigned int>(plain.size());
        const char* in = reinterpret_cast<const char*>(plain.data());

        STMCrypt whole(key);
        std::string once(n, '\0');
        whole.encrypt(once.data(), in, n);

        STMCrypt split(key);
        std::string pieces(n, '\0');
        // The cut may fall at 0 or at n, so an empty first or second piece is covered too. The
        // output must not depend on where it falls.
        const unsigned int cut = n ? static_cast<unsigned int>(random() % (n + 1)) : 0;
        split.encrypt(pieces.data(), in, cut);
        split.encrypt(pieces.data() + cut, in + cut, n - cut);
        ASSERT_EQ(once, pieces);

        STMCrypt reader(key);
        std::string back(n, '\0');
        reader.decrypt(back.data(), once.data(), cut);
        // The copy takes over in mid-stream: it must carry the position reached after cut bytes,
        // not just the key, or the rest would decrypt wrongly.
        STMCrypt copy(reader);
        copy.decrypt(back.data() + cut, once.data() + cut, n - cut);
        ASSERT_EQ(Bytes(back.begin(), back.end()), plain);
    }

    // setkey starts a new stream; without a key nothing is ciphered.
    STMCrypt reused(key);
    char first[4], second[4];
    reused.encrypt(first, "abcd", 4);
    // The same key again, yet it puts the stream back to its start. Without that, the second
    // "abcd" would be ciphered with the next part of the stream.
    reused.setkey(key);
    reused.encrypt(second, "abcd", 4);
    EXPECT_EQ(memcmp(first, second, 4), 0);
    STMCrypt none;
    EXPECT_EQ(none.getBlockSize(), 1u);
    EXPECT_THROW(none.encrypt(first, "abcd", 4), const char*);
    EXPECT_THROW(none.decrypt(first, "abcd", 4), const char*);
}

// The default constructor's key text comes from the file that ZOR_BLOWFISH_KEY_FILE names, when set.
TEST(BlowFishDefaultKeyTest, KeyFileSetting)
{
    char pattern[] = "/tmp/zorbfkeyXXXXXX";
    const std::string dir = mkdtemp(pattern);
    auto write = [&](const char* In_pName, const std::string& In_Content)
    {
        const std::string path = dir + "/" + In_pName;
        // The unnamed stream closes at the end of this statement, so the content is in the file
        // before the path is handed out.
        std::ofstream(path, std::ios::binary) << In_Content;
        return path;
    };
    // A reason marks a case that must fail, and holds a part of its message. With neither reason
    // nor expected text, only the length of 56 is checked.
    struct Case
    {
        std::string path;
        const char* expected;
        const char* reason;
    };
    const Case cases[] = {
        {write("plain", "sidekey"), "sidekey", nullptr},
        {write("line", "sidekey\r\n"), "sidekey", nullptr},
        {write("full", std::string(56, 'k')), nullptr, nullptr},
        {write("empty", ""), "", "1 to 56"},
        {write("long", std::string(57, 'q')), "", "1 to 56"},
        {dir + "/missing", "", "cannot open"},
    };
    for (const Case& c : cases)
    {
        // The text is rebuilt from key and length, so nothing here relies on a terminating zero,
        // for which a key of full length may leave no room.
        char key[BlowFishDefaultKey::s_nMaxLength];
        char error[512] = {};
        const size_t length = BlowFishDefaultKey::loadFile(c.path.c_str(), key, error, sizeof error);
        if (c.reason)
        {
            // Length 0 is the sign of failure; the message must then name both the cause and the
            // path.
            EXPECT_EQ(length, 0u) << c.path;
            EXPECT_NE(strstr(error, c.reason), nullptr) << error;
            EXPECT_NE(strstr(error, c.path.c_str()), nullptr) << error;
            // The overlong key consists of the letter q only, so a run of them in the message
            // would mean that key text had leaked into it.
            EXPECT_EQ(strstr(error, "qqqq"), nullptr) << "the key never appears in the error";
        }
        else if (c.expected)
            EXPECT_EQ(std::string(key, length), c.expected);
        else
            EXPECT_EQ(length, 56u);
    }

    // The setting is read once per process: each case runs in a fresh one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string keyFile = dir + "/plain";
    auto keyedFromSetting = [&]
    {
        // Has to come before the first default-constructed BlowFish of the process, which reads
        // the setting. It runs only in the child, so the parent's environment stays as it was.
        setenv(BlowFishDefaultKey::s_pKeyFileVariable, keyFile.c_str(), 1);
        BlowFish fromSetting;
        BlowFish explicitKey("sidekey", 7);
        char a[8];
        char b[8];
        fromSetting.encrypt(a, "12345678", 8);
        explicitKey.encrypt(b, "12345678", 8);
        // This runs in a fresh process that made a folder of its own.
        std::system(("rm -rf '" + dir + "'").c_str());
        // The parent sees only the exit code and the error output, so the comparison has to be
        // turned into a code: 0 when both ciphertexts agree.
        exit(memcmp(a, b, 8) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(keyedFromSetting(), testing::ExitedWithCode(0), "");
    const std::string badFile = dir + "/long";
    auto unusableSetting = [&]
    {
        setenv(BlowFishDefaultKey::s_pKeyFileVariable, badFile.c_str(), 1);
        // The 57-byte key is refused, but the constructor does not throw. The cipher stays without
        // a key rather than falling back to the built-in text, and encrypt refuses to work.
        BlowFish unusable;
        char out[8];
        bool refused = false;
        try
        {
            unusable.encrypt(out, "12345678", 8);
        }
        catch (const char*)
        {
            refused = true;
        }
        std::system(("rm -rf '" + dir + "'").c_str());
        exit(refused ? 0 : 1);
    };
    // The last argument is matched against the child's error output: the message there has to name
    // the variable.
    EXPECT_EXIT(unusableSetting(), testing::ExitedWithCode(0), "ZOR_BLOWFISH_KEY_FILE");
    // Removes the parent's own folder; the children have removed theirs.
    std::system(("rm -rf '" + dir + "'").c_str());
}

// A tree feeds its name, each value's key and text, then each child the same way: its validation
// value is that of the same bytes as one text.
TEST_F(BlowFishTest, ValidationValueOfSections)
{
    BlowFish cipher("tree key", 8u);
    // A section without values or children feeds just its name.
    EXPECT_EQ(cipher.getValidationValue(Section("a")), cipher.getValidationValue(String("a")));

    Section root("Configuration");
    root.getValue("User").setString(String("admin"));
    root.getValue("Port").setString(String("8443"));
    root["Connection"].getValue("Password").setString(String("s3cret"));
    root["Jobs"]["Job"].getValue("JobID").setString(String("4f1c"));
    // Reaches the Job made on the line before and adds a second value, so "JobsJob" occurs only
    // once in the flat text.
    root["Jobs"]["Job"].getValue("SharePassword").setString(String("x"));
    // Naming a child is enough to create it; without values it adds only its name.
    root["Trailer"];
    // Values come before children, both in the order they were added, with nothing between the
    // parts. Blocks run across the joins: the first is "Configur", the second "ationUse", so a
    // part that ends inside a block must be carried over to the next.
    const String flat(
        "ConfigurationUseradminPort8443ConnectionPasswords3cretJobsJobJobID4f1cSharePasswordxTrailer");
    EXPECT_EQ(cipher.getValidationValue(root), cipher.getValidationValue(flat));
    EXPECT_EQ(cipher.getValidationKey(root), cipher.getValidationKey(flat));
    // Guards against a fold that stops at the root's name, which the comparisons with the flat
    // text would not explain on their own.
    EXPECT_NE(cipher.getValidationValue(root), cipher.getValidationValue(Section("Configuration")));
}

} // namespace
} // namespace Zor::Testing
