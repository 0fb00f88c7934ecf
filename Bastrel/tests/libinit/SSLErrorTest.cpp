/*
 * Checks that the library reports OpenSSL's oldest queued error and its text without taking it off
 * the queue, with the openssl command as the reference for the text. The queue is cleared at both
 * ends of the test, because an error left over in this thread would be reported in place of the
 * expected one.
 */
#include <Zor/SSLError.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

using namespace Zor;

namespace
{

// The text the openssl command prints for an error code.
std::string errstr(uint32_t In_nCode)
{
    char command[64];
    snprintf(command, sizeof command, "openssl errstr %x", In_nCode);
    FILE* pipe = popen(command, "r");
    char line[512] = {};
    if (pipe)
    {
        if (!fgets(line, sizeof line, pipe))
            line[0] = '\0';
        pclose(pipe);
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

TEST(SSLErrorTest, OldestQueuedErrorStaysQueued)
{
    ERR_clear_error();
    EXPECT_EQ(GetLastSSLError(), 0u);
    EXPECT_EQ(std::string(GetLastSSLErrorText().c_str()), errstr(0));

    // A PEM reader fed with garbage queues an error.
    BIO* garbage = BIO_new_mem_buf("not a certificate", -1);
    EXPECT_EQ(PEM_read_bio_X509(garbage, nullptr, nullptr, nullptr), nullptr);
    BIO_free(garbage);
    const uint32_t code = GetLastSSLError();
    ASSERT_NE(code, 0u);
    const std::string text = GetLastSSLErrorText().c_str();
    EXPECT_EQ(text, errstr(code));
    EXPECT_LE(text.size(), 255u);
    // The same code again, after two calls that read it: neither removed the entry.
    EXPECT_EQ(GetLastSSLError(), code);
    ERR_clear_error();
}

} // namespace
