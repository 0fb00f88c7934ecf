/*
 * Checks AES-256-CBC at two levels, with the openssl command as an independent reference: AESCrypt
 * on raw blocks, then AESCryptKey on texts, stored keys and password keys. opensslAes passes its
 * data through temporary files and its key and IV as hex arguments, while bufferOf and bytesOf
 * convert to and from the ByteBuffer that AESCryptKey takes. The tests need an openssl program on
 * the path and a writable /tmp. The generators have fixed seeds, so a failing input comes back on
 * the next run.
 */
#include <Zor/AESCrypt.h>
#include <Zor/AESCryptKey.h>
#include <Zor/AutoPointer.h>

#include "CryptoBytes.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zor::Testing
{
namespace
{

std::string hex(const Bytes& In_Bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : In_Bytes)
    {
        // High nibble first, as -K and -iv expect: 0x2f becomes "2f".
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// "openssl enc -aes-256-cbc -nopad" over the bytes, with the same key and IV.
Bytes opensslAes(const Bytes& In_Key, const Bytes& In_IV, const Bytes& In_Data, bool In_bDecrypt)
{
    // mkstemp overwrites the X's in place, so these must be writable arrays, not pointers to
    // literals.
    char in[] = "/tmp/zoraesinXXXXXX";
    char out[] = "/tmp/zoraesoutXXXXXX";
    const int inFd = mkstemp(in);
    const int outFd = mkstemp(out);
    // EXPECT rather than ASSERT in this helper: ASSERT returns without a value, which a function
    // returning Bytes cannot do.
    EXPECT_EQ(write(inFd, In_Data.data(), In_Data.size()), static_cast<ssize_t>(In_Data.size()));
    close(inFd);
    close(outFd);
    // With -nopad openssl adds and strips nothing: In_Data must be a multiple of 16 bytes or the
    // command fails, and the result is as long as the input.
    const std::string command = std::string("openssl enc -aes-256-cbc -nopad") + (In_bDecrypt ? " -d" : "") +
                                " -K " + hex(In_Key) + " -iv " + hex(In_IV) + " -in " + in + " -out " + out;
    EXPECT_EQ(system(command.c_str()), 0) << command;
    std::ifstream file(out, std::ios::binary);
    Bytes result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(in);
    unlink(out);
    return result;
}

class AESTest : public LeakCheckedTest
{
};

// Block-wise AES-256-CBC, in one update or several, against the openssl command.
TEST_F(AESTest, AESCryptAgreesWithOpenSSL)
{
    std::mt19937 random(8);
    for (size_t blocks : {1u, 2u, 7u, 64u})
    {
        const Bytes key = randomBytes(random, 32);
        const Bytes iv = randomBytes(random, 16);
        const Bytes plain = randomBytes(random, 16 * blocks);
        const Bytes expected = opensslAes(key, iv, plain, false);
        ASSERT_EQ(expected.size(), plain.size());

        AESCrypt encryptor;
        ASSERT_TRUE(encryptor.initEncrypt(key.data(), iv.data()));
        Bytes ciphered(plain.size() + 16);
        int total = 0;
        for (size_t at = 0; at < plain.size(); at += 16)
        {
            int produced = 0;
            // Input advances by 16, output by what was produced. The chaining block has to survive
            // between calls, or the second block would already differ from openssl's single pass.
            ASSERT_TRUE(encryptor.updateEncrypt(plain.data() + at, 16, ciphered.data() + total, produced));
            total += produced;
        }
        ciphered.resize(static_cast<size_t>(total));
        EXPECT_EQ(ciphered, expected);

        AESCrypt decryptor;
        ASSERT_TRUE(decryptor.initDecrypt(key.data(), iv.data()));
        Bytes back(expected.size() + 16);
        int produced = 0;
        // The whole ciphertext goes in one update and no finalize follows. With padding on,
        // OpenSSL would hold back the last block here, so equality with plain also shows that this
        // path has padding off.
        ASSERT_TRUE(decryptor.updateDecrypt(expected.data(), static_cast<int>(expected.size()), back.data(),
                                            produced));
        back.resize(static_cast<size_t>(produced));
        EXPECT_EQ(back, plain);
        EXPECT_EQ(opensslAes(key, iv, expected, true), plain);
    }

    AESCrypt idle;
    EXPECT_EQ(idle.getBlockSize(), 16);
    unsigned char buffer[32];
    int produced = 0;
    EXPECT_FALSE(idle.updateEncrypt(buffer, 16, buffer, produced));
    EXPECT_FALSE(idle.finalizeDecrypt(buffer, produced));
    // A missing key is refused, and the object must still accept the proper initEncrypt below.
    EXPECT_FALSE(idle.initEncrypt(nullptr, buffer));
    // Finishing an encryption with padding switched on adds one whole block of padding.
    const Bytes key(32, 7), iv(16, 9);
    ASSERT_TRUE(idle.initEncrypt(key.data(), iv.data()));
    ASSERT_TRUE(idle.finalizeEncrypt(buffer, produced));
    EXPECT_EQ(produced, 16);
    // Drops what initEncrypt set up: the finalize call that just gave 16 bytes now fails.
    idle.resetHelper();
    EXPECT_FALSE(idle.finalizeEncrypt(buffer, produced));
}

ByteBuffer bufferOf(const Bytes& In_Bytes)
{
    ByteBuffer buffer;
    buffer.fillBuffer(In_Bytes.data(), static_cast<uint32_t>(In_Bytes.size()));
    return buffer;
}

Bytes bytesOf(const ByteBuffer& In_Buffer)
{
    return Bytes(In_Buffer.getData(), In_Buffer.getData() + In_Buffer.getSize());
}

// Texts through AESCryptKey: ciphertext then IV, readable by the openssl command.
TEST_F(AESTest, KeyEncryptsTextsWithFreshIVs)
{
    std::mt19937 random(12);
    const Bytes keyBytes = randomBytes(random, 32);
    AutoPointer<AESCryptKey> key(new AESCryptKey());
    ASSERT_TRUE(key->setKey(bufferOf(keyBytes)));
    EXPECT_EQ(key->getBlockSize(), 16);
    EXPECT_EQ(key->getKeySize(), 32);

    for (size_t length : {0u, 1u, 15u, 16u, 17u, 100u})
    {
        std::string text(length, 'x');
        for (char& c : text)
            c = static_cast<char>('a' + random() % 26);
        ByteBuffer cipher;
        ASSERT_TRUE(key->Encrypt(String(text.c_str()), cipher));
        // There is at least one byte of padding: lengths 0 and 15 give 16, 16 and 17 give 32, 100
        // gives 112.
        const size_t padded = 16 * (length / 16 + 1);
        ASSERT_EQ(cipher.getSize(), padded + 16) << length;
        const Bytes all = bytesOf(cipher);
        const Bytes body(all.begin(), all.begin() + static_cast<long>(padded));
        const Bytes iv(all.end() - 16, all.end());
        Bytes expected(text.begin(), text.end());
        // The padding is zero bytes: a 15-letter text gets one, a 16-letter text sixteen. The text
        // holds only letters a to z, so the first zero marks its end.
        expected.resize(padded, 0);
        EXPECT_EQ(opensslAes(keyBytes, iv, body, true), expected) << length;

        String back;
        ASSERT_TRUE(key->Decrypt(cipher, back));
        EXPECT_EQ(std::string(back.c_str()), text);

        String base64;
        ASSERT_TRUE(key->Encrypt(String(text.c_str()), base64));
        if (length == 0)
        {
            // One block of padding and the IV make 32 bytes, which base64 writes as 11 groups of 4
            // characters.
            EXPECT_EQ(base64.size(), 44u);
        }
        ASSERT_TRUE(key->Decrypt(base64, back));
        EXPECT_EQ(std::string(back.c_str()), text);
    }

    // A new IV each time.
    ByteBuffer first, second;
    ASSERT_TRUE(key->Encrypt(String("same text here!!"), first));
    ASSERT_TRUE(key->Encrypt(String("same text here!!"), second));
    // The 16 characters are padded to 32 bytes, and the IV adds 16.
    EXPECT_EQ(first.getSize(), 48u);
    EXPECT_NE(bytesOf(first), bytesOf(second));
}

TEST_F(AESTest, KeyDecryptRefusesBadLengthsAndKeys)
{
    AutoPointer<AESCryptKey> key(new AESCryptKey());
    String text("kept");
    EXPECT_FALSE(key->Decrypt(bufferOf(Bytes(32, 1)), text)) << "no key";
    EXPECT_FALSE(key->Encrypt(String("x"), text));
    ByteBuffer none;
    EXPECT_FALSE(key->getKey(none));
    EXPECT_TRUE(key->getBase64Key().isEmpty());

    // Only 32-byte keys are taken: OpenSSL reads exactly that many.
    for (size_t size : {0u, 16u, 31u, 33u, 64u})
        EXPECT_FALSE(key->setKey(bufferOf(Bytes(size, 5)))) << size;
    String shortKey;
    shortKey.convertToBase64(Bytes(31, 5).data(), 31);
    // This text decodes, but to 31 bytes; the next one has characters outside the base64 alphabet.
    EXPECT_FALSE(key->setBase64Key(shortKey));
    EXPECT_FALSE(key->setBase64Key(String("not base64 at all!")));
    EXPECT_TRUE(key->getKey().getSize() == 0);

    ASSERT_TRUE(key->setRandKey());
    const String base64 = key->getBase64Key();
    EXPECT_EQ(base64.size(), 44u);
    AutoPointer<AESCryptKey> same(new AESCryptKey());
    ASSERT_TRUE(same->setBase64Key(base64));
    EXPECT_EQ(bytesOf(same->getKey()), bytesOf(key->getKey()));

    for (size_t length = 0; length < 40; ++length)
    {
        String plain("kept");
        const bool ok = key->Decrypt(bufferOf(Bytes(length, 0x33)), plain);
        // Input must be whole blocks with at least the IV: 0 has none, 17 to 31 end inside a
        // block, 32 is one block and its IV.
        EXPECT_EQ(ok, length == 16 || length == 32) << length;
        if (length == 16)
        {
            // The text started as "kept", so a successful call has to overwrite it.
            EXPECT_TRUE(plain.isEmpty()) << "an IV alone is the empty text";
        }
    }
    EXPECT_FALSE(key->Decrypt(String("%%%"), text));

    // Rounds up to whole blocks, one at least. Unlike the padding in Encrypt, an exact multiple
    // gains nothing: 16 stays 16.
    EXPECT_EQ(key->getBlockAlignedSize(0), 16);
    EXPECT_EQ(key->getBlockAlignedSize(1), 16);
    EXPECT_EQ(key->getBlockAlignedSize(16), 16);
    EXPECT_EQ(key->getBlockAlignedSize(17), 32);
    EXPECT_EQ(key->getFrameSize(), 16);
}

// Password keys: the digest repeated or folded to 32 bytes, against "openssl dgst".
TEST_F(AESTest, PasswordKeys)
{
    const std::string password = "correct horse battery staple";
    auto digest = [&](const char* In_pName)
    {
        // printf '%s' sends no newline, which would change the digest, and -r puts the hex digits
        // first on the line. The password stands in single quotes, so it must not contain one.
        FILE* child =
            popen(("printf '%s' '" + password + "' | openssl dgst -" + In_pName + " -r").c_str(), "r");
        char line[512] = {};
        EXPECT_TRUE(child && fgets(line, sizeof line, child));
        pclose(child);
        Bytes bytes;
        for (size_t i = 0; line[i] && line[i + 1] && line[i] != ' '; i += 2)
            bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(line + i, 2), nullptr, 16)));
        return bytes;
    };
    const Bytes sha512 = digest("sha512");
    const Bytes sha256 = digest("sha256");
    const Bytes rmd160 = digest("ripemd160");
    Bytes folded(32), repeated(32);
    for (size_t i = 0; i < 32; ++i)
    {
        // The 64-byte digest is folded by XOR of its halves: key byte 0 is digest byte 0 ^ digest
        // byte 32.
        folded[i] = sha512[i] ^ sha512[i + 32];
        // The 20-byte digest starts over: key bytes 20 to 31 are digest bytes 0 to 11.
        repeated[i] = rmd160[i % 20];
    }
    AutoPointer<AESCryptKey> key(new AESCryptKey());
    const String text(password.c_str());
    ASSERT_TRUE(key->setUserKey(text, Hash::HASH_SHA512));
    EXPECT_EQ(bytesOf(key->getKey()), folded);
    ASSERT_TRUE(key->setUserKey(text, Hash::HASH_SHA256));
    EXPECT_EQ(bytesOf(key->getKey()), sha256);
    ASSERT_TRUE(key->setUserKey(text, Hash::HASH_RIPEMD160));
    EXPECT_EQ(bytesOf(key->getKey()), repeated);
    // A refused hash type leaves the key of the previous call in place.
    EXPECT_FALSE(key->setUserKey(text, static_cast<Hash::HashType>(0)));
    EXPECT_EQ(bytesOf(key->getKey()), repeated);
}

} // namespace
} // namespace Zor::Testing
