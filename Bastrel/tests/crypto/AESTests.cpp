#include <Zor/AESCrypt.h>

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

using Bytes = std::vector<unsigned char>;

std::string hex(const Bytes& In_Bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : In_Bytes)
    {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

Bytes randomBytes(std::mt19937& In_Random, size_t In_nLength)
{
    Bytes bytes(In_nLength);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(In_Random());
    return bytes;
}

// "openssl enc -aes-256-cbc -nopad" over the bytes, with the same key and IV.
Bytes opensslAes(const Bytes& In_Key, const Bytes& In_IV, const Bytes& In_Data, bool In_bDecrypt)
{
    char in[] = "/tmp/zoraesinXXXXXX";
    char out[] = "/tmp/zoraesoutXXXXXX";
    const int inFd = mkstemp(in);
    const int outFd = mkstemp(out);
    EXPECT_EQ(write(inFd, In_Data.data(), In_Data.size()), static_cast<ssize_t>(In_Data.size()));
    close(inFd);
    close(outFd);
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
            ASSERT_TRUE(encryptor.updateEncrypt(plain.data() + at, 16, ciphered.data() + total, produced));
            total += produced;
        }
        ciphered.resize(static_cast<size_t>(total));
        EXPECT_EQ(ciphered, expected);

        AESCrypt decryptor;
        ASSERT_TRUE(decryptor.initDecrypt(key.data(), iv.data()));
        Bytes back(expected.size() + 16);
        int produced = 0;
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
    EXPECT_FALSE(idle.initEncrypt(nullptr, buffer));
    // Finishing an encryption with padding switched on adds one whole block of padding.
    const Bytes key(32, 7), iv(16, 9);
    ASSERT_TRUE(idle.initEncrypt(key.data(), iv.data()));
    ASSERT_TRUE(idle.finalizeEncrypt(buffer, produced));
    EXPECT_EQ(produced, 16);
    idle.resetHelper();
    EXPECT_FALSE(idle.finalizeEncrypt(buffer, produced));
}

} // namespace
} // namespace Zor::Testing
