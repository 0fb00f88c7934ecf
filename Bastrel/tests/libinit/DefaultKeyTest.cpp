/*
 * Checks where the 32-byte key comes from: the built-in one while the environment variable is
 * unset, or a key file named by it that holds the bytes raw or as hexadecimal digits. The fixture
 * gives each test a folder of its own under /tmp and clears the variable before and after, because
 * the variable belongs to the whole process and would carry over into the next test. The tests
 * write key files there and compare the reported source and the bytes.
 */
#include "crypto/DefaultKeyMaterial.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace Zor;

namespace
{

class DefaultKeyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorkeyXXXXXX";
        dir = mkdtemp(pattern);
        unsetenv(DefaultKeyMaterial::s_pKeyFileVariable);
    }
    void TearDown() override
    {
        unsetenv(DefaultKeyMaterial::s_pKeyFileVariable);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
    std::string write(const char* In_pName, const std::string& In_sContent)
    {
        const std::string path = dir + "/" + In_pName;
        FILE* file = fopen(path.c_str(), "wb");
        fwrite(In_sContent.data(), 1, In_sContent.size(), file);
        fclose(file);
        return path;
    }
    std::string dir;
};

TEST_F(DefaultKeyTest, BuiltInKeyWithoutSetting)
{
    unsigned char first[32], second[32];
    EXPECT_EQ(DefaultKeyMaterial::load(first), DefaultKeyMaterial::BuiltIn);
    EXPECT_EQ(DefaultKeyMaterial::load(second), DefaultKeyMaterial::BuiltIn);
    EXPECT_EQ(memcmp(first, second, 32), 0);
    const unsigned char zeros[32] = {};
    EXPECT_NE(memcmp(first, zeros, 32), 0);
}

TEST_F(DefaultKeyTest, KeyFileReplacesTheBuiltInKey)
{
    std::string raw(32, '\0');
    // The bytes run 1, 8, 15 up to 218. All differ and some lie above 127, so a wrong position or
    // a sign error shows in the comparison.
    for (int i = 0; i < 32; ++i)
        raw[static_cast<size_t>(i)] = static_cast<char>(i * 7 + 1);
    // The hexadecimal form of the same bytes, written by an independent tool.
    const std::string rawPath = write("raw.key", raw);
    FILE* xxd = popen(("od -An -v -tx1 '" + rawPath + "' | tr -d ' \\n'").c_str(), "r");
    // Room for 64 digits and the terminator; tr has removed the line breaks, so one fgets takes
    // the whole text.
    char hex[80] = {};
    ASSERT_NE(fgets(hex, sizeof hex, xxd), nullptr);
    pclose(xxd);
    // The spaces in front and the newline behind check that white space around the digits is
    // accepted.
    const std::string hexPath = write("hex.key", std::string("  ") + hex + "\n");

    for (const std::string& path : {rawPath, hexPath})
    {
        setenv(DefaultKeyMaterial::s_pKeyFileVariable, path.c_str(), 1);
        unsigned char key[32];
        EXPECT_EQ(DefaultKeyMaterial::load(key), DefaultKeyMaterial::KeyFile) << path;
        EXPECT_EQ(memcmp(key, raw.data(), 32), 0) << path;
    }
}

TEST_F(DefaultKeyTest, UnusableKeyFileGivesNoKeyAndNamesOnlyTheFile)
{
    // 64 characters, the right length for the hexadecimal form, but the last one is no hexadecimal
    // digit. The recognisable beginning is what the checks below search for in the messages.
    const std::string secret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdeZ";
    struct Case
    {
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {dir + "/missing.key", "cannot open"},
        {write("short.key", std::string(31, 'k')), "neither"},
        {write("long.key", std::string(33, 'k')), "neither"},
        {write("badhex.key", secret), "neither"},
        {write("empty.key", ""), "neither"},
    };
    for (const Case& c : cases)
    {
        unsigned char key[32];
        char error[512] = {};
        EXPECT_FALSE(DefaultKeyMaterial::loadFile(c.path.c_str(), key, error, sizeof error)) << c.path;
        EXPECT_NE(strstr(error, c.reason), nullptr) << error;
        EXPECT_NE(strstr(error, c.path.c_str()), nullptr) << error;
        EXPECT_EQ(strstr(error, "0123456789abcdef"), nullptr) << error;
        const unsigned char zeros[32] = {};
        // A refused file leaves the whole buffer zero, not partly filled.
        EXPECT_EQ(memcmp(key, zeros, 32), 0);

        setenv(DefaultKeyMaterial::s_pKeyFileVariable, c.path.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(DefaultKeyMaterial::load(key), DefaultKeyMaterial::Unusable);
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_NE(printed.find("ZOR_KEYSTORE_KEY_FILE"), std::string::npos);
        EXPECT_EQ(printed.find("0123456789abcdef"), std::string::npos);
    }
}

} // namespace
