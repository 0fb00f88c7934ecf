/*
 * Compares the library's digests with fixed hex vectors and with what the openssl command-line
 * tool prints for the same bytes. Binary results go through one hex helper, so all comparisons are
 * made on lower-case text. Data is fed with addData and the result is read with getKeyBuffer,
 * which ends the digest: bytes added afterwards leave the result unchanged. The random test feeds
 * the same data once whole and once in pieces, then looks at copying and moving a half-fed digest.
 */
#include <Zor/AutoPointer.h>
#include <Zor/Hash.h>
#include <Zor/RMD160.h>
#include <Zor/SHA2.h>

#include "crypto/DigestDescriptors.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace Zor::Testing
{
namespace
{

std::string hex(const unsigned char* In_pBytes, int In_nLength)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < In_nLength; ++i)
    {
        // High four bits first, so the byte 0xBA becomes "ba". The bytes are unsigned, which keeps
        // both indexes within 0 to 15.
        text += digits[In_pBytes[i] >> 4];
        text += digits[In_pBytes[i] & 15];
    }
    return text;
}

std::string digestOf(Hash& In_Hash, const std::string& In_Data)
{
    // Feeds the whole string in one call and then finishes the digest, so the hash passed in
    // cannot take further data for a new result.
    In_Hash.addData(reinterpret_cast<const unsigned char*>(In_Data.data()),
                    static_cast<unsigned int>(In_Data.size()));
    return hex(In_Hash.getKeyBuffer(), In_Hash.getKeyBufferSize());
}

// The digest that "openssl dgst" prints for the bytes.
std::string opensslDigest(const char* In_pName, const std::string& In_Data)
{
    char path[] = "/tmp/zordgstXXXXXX";
    // mkstemp replaces the X's inside the array itself, so path holds the real file name for the
    // command and for unlink below.
    const int fd = mkstemp(path);
    EXPECT_EQ(write(fd, In_Data.data(), In_Data.size()), static_cast<ssize_t>(In_Data.size()));
    close(fd);
    // With -r the tool prints the digest first, then a space and the file name, which is why the
    // text is cut at the first blank.
    FILE* child = popen((std::string("openssl dgst -") + In_pName + " -r " + path).c_str(), "r");
    char line[512] = {};
    const bool read = child && fgets(line, sizeof line, child);
    if (child)
        pclose(child);
    // The file may go only after pclose has waited for the child, which reads it by name.
    unlink(path);
    EXPECT_TRUE(read);
    std::string text(line);
    return text.substr(0, text.find(' '));
}

class DigestTest : public LeakCheckedTest
{
};

TEST_F(DigestTest, PublishedVectorsAndSizes)
{
    SHA2 sha512;
    EXPECT_EQ(sha512.getKeyBufferSize(), 64);
    EXPECT_EQ(digestOf(sha512, "abc"), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
    // Reading the digest must not change the reported size, so it is asked before and after.
    EXPECT_EQ(sha512.getKeyBufferSize(), 64);
    SHA2 sha256(Hash::HASH_SHA256);
    EXPECT_EQ(sha256.getKeyBufferSize(), 32);
    EXPECT_EQ(digestOf(sha256, "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    RMD160 rmd;
    EXPECT_EQ(rmd.getKeyBufferSize(), 20);
    EXPECT_EQ(digestOf(rmd, "abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_EQ(rmd.getKeyBufferSize(), 20);
    // Asking again gives the same bytes; data after the end is ignored.
    const unsigned char more[] = "more";
    rmd.addData(more, 4);
    EXPECT_EQ(hex(rmd.getKeyBuffer(), 20), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");

    EXPECT_EQ(Hash::getHash(static_cast<Hash::HashType>(0)), nullptr);
    EXPECT_EQ(Hash::getHash(static_cast<Hash::HashType>(4)), nullptr);
    EXPECT_TRUE(Hash::releaseHash(nullptr));
    // A type without a digest still constructs an object; it reports size 0 and a null buffer.
    GenericEVPDigest none(static_cast<Hash::HashType>(7));
    EXPECT_EQ(none.getKeyBufferSize(), 0);
    EXPECT_EQ(none.getKeyBuffer(), nullptr);
}

// Random data, added in random pieces, against "openssl dgst".
TEST_F(DigestTest, RandomDataAgreesWithOpenSSL)
{
    // The fixed seed gives the same data and the same piece lengths in each run.
    std::mt19937 random(4);
    const struct
    {
        Hash::HashType type;
        const char* name;
    } kinds[] = {
        {Hash::HASH_RIPEMD160, "ripemd160"}, {Hash::HASH_SHA512, "sha512"}, {Hash::HASH_SHA256, "sha256"}};
    // The lengths sit around block edges. With SHA-256, 55 bytes plus one padding byte and the
    // 8-byte length fill a 64-byte block exactly; with SHA-512, 111 + 1 + 16 fill 128.
    for (const auto& kind : kinds)
        for (size_t length : {0u, 1u, 55u, 64u, 111u, 128u, 1000u, 70000u})
        {
            std::string data(length, '\0');
            for (char& c : data)
                c = static_cast<char>(random());
            AutoPointer<Hash> whole(Hash::getHash(kind.type));
            AutoPointer<Hash> pieces(Hash::getHash(kind.type));
            ASSERT_FALSE(whole.isNull());
            for (size_t at = 0; at < length;)
            {
                // A piece has 0 to 199 bytes, so empty additions occur too. For length 0 the loop
                // does not run, and the digest is finished without any addData.
                const size_t piece = std::min<size_t>(length - at, random() % 200);
                pieces->addData(reinterpret_cast<const unsigned char*>(data.data()) + at,
                                static_cast<unsigned int>(piece));
                at += piece;
            }
            const std::string expected = opensslDigest(kind.name, data);
            EXPECT_EQ(digestOf(*whole, data), expected) << kind.name << " " << length;
            EXPECT_EQ(hex(pieces->getKeyBuffer(), pieces->getKeyBufferSize()), expected) << kind.name;
        }

    // A copy carries the data added so far; a moved-from digest has no state.
    SHA2 first(Hash::HASH_SHA256);
    first.addData(reinterpret_cast<const unsigned char*>("ab"), 2);
    SHA2 second(first);
    // The copy goes on from "ab" by itself, so adding "c" must give the known digest of "abc".
    second.addData(reinterpret_cast<const unsigned char*>("c"), 1);
    EXPECT_EQ(hex(second.getKeyBuffer(), 32),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    SHA2 moved(std::move(first));
    EXPECT_EQ(first.getKeyBuffer(), nullptr);
    EXPECT_EQ(moved.getKeyBufferSize(), 32);
}

// Where the default provider has no RIPEMD-160 (early OpenSSL 3.0), the legacy one serves.
TEST_F(DigestTest, LegacyProviderServesRipemd160)
{
    // The fetched descriptor belongs to the caller, hence the EVP_MD_free at the end.
    EVP_MD* md = DigestDescriptors::fetchFromLegacyProvider("ripemd160");
    ASSERT_NE(md, nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, md, nullptr), 1);
    EXPECT_EQ(hex(digest, static_cast<int>(length)), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EVP_MD_free(md);
}

} // namespace
} // namespace Zor::Testing
