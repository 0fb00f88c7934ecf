// TLS contexts loaded from the certificates of tests/peers/tls/make_certs.sh.
#include <Zor/AutoPointer.h>
#include <Zor/CTX_Instance.h>

#include "ChildTool.h"
#include "TempDir.h"
#include "TlsMaterial.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

namespace
{

using Zor::CTX_Instance;
using Zor::String;
using Zor::Testing::LogCapture;
using Zor::Testing::TlsMaterial;

// The path comes from the shared TlsMaterial, whose ok() the fixture checks before a test asks for
// a file.
std::string tls(const std::string& In_sName)
{
    return TlsMaterial::get().file(In_sName);
}

// Overwrites an existing target. A failed copy throws filesystem_error, which ends the test as a
// failure, so callers need no result to check.
void copyFile(const std::string& In_sFrom, const std::string& In_sTo)
{
    std::filesystem::copy_file(In_sFrom, In_sTo, std::filesystem::copy_options::overwrite_existing);
}

// The order matters: an uninitialised context is answered with false before its OpenSSL handle is
// asked for. SSL_CTX_get0_certificate lends its pointer, so there is nothing to free here.
bool hasCertificate(CTX_Instance& In_Context)
{
    return In_Context.IsInitialized() && SSL_CTX_get0_certificate(In_Context.getSSLContext()) != nullptr;
}

// A fatal failure in SetUp keeps the test body from running, so missing certificates show up as
// one clear message and not as a row of failed loads.
class SslContext : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(TlsMaterial::get().ok()) << TlsMaterial::get().error(); }
};

// Each row loads into a new context, then its return value, its state, the presence of a
// certificate and the log text are compared with the row.
TEST_F(SslContext, LoadTable)
{
    ZorTest::TempDir dir;
    // A certificate with a good ".add" file beside it, and one with a broken one.
    copyFile(tls("server.pem"), dir.file("withadd.pem"));
    // The extra certificates are found by name alone: the certificate's full file name with ".add"
    // behind it.
    copyFile(tls("ca.pem"), dir.file("withadd.pem.add"));
    copyFile(tls("server.pem"), dir.file("badadd.pem"));
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a loader opens it.
    std::ofstream(dir.file("badadd.pem.add")) << "not a certificate\n";
    const std::string password = TlsMaterial::password();

    struct Case
    {
        const char* name;
        std::function<bool(CTX_Instance&)> load;
        // Kept apart from the certificate flag because a load can succeed without one: "key
        // without certificate name" and "pkcs12 of no file" both return true and leave the context
        // empty of certificates.
        bool result;
        bool certificate;
        const char* logged; // a line that must appear, empty for none
    };
    // The lambdas hold dir and password by reference, so the table must not outlive this test's
    // scope.
    const Case cases[] = {
        {"pem",
         [&](CTX_Instance& c) {
             return c.InitWithCertificateAndPrivateKey(tls("server.pem").c_str(), tls("server.key").c_str(),
                                                       "");
         },
         true, true, ""},
        {"encrypted key, right password",
         [&](CTX_Instance& c)
         {
             return c.InitWithCertificateAndPrivateKey(tls("server.pem").c_str(),
                                                       tls("encrypted.key").c_str(), password.c_str());
         },
         true, true, ""},
        {"encrypted key, wrong password",
         [&](CTX_Instance& c)
         {
             return c.InitWithCertificateAndPrivateKey(tls("server.pem").c_str(),
                                                       tls("encrypted.key").c_str(), "Bad-Pass-9");
         },
         false, false, "CTX use private key file"},
        {"key not matching",
         [&](CTX_Instance& c) {
             return c.InitWithCertificateAndPrivateKey(tls("server.pem").c_str(), tls("wrongkey.key").c_str(),
                                                       "");
         },
         false, false, "key values mismatch"},
        {"key without certificate name",
         [&](CTX_Instance& c)
         { return c.InitWithCertificateAndPrivateKey("", tls("wrongkey.key").c_str(), ""); },
         true, false, ""},
        {"missing certificate",
         [&](CTX_Instance& c) {
             // Nothing creates none.pem in the temporary folder, so the load must stop at the
             // certificate although the key beside it is good.
             return c.InitWithCertificateAndPrivateKey(dir.file("none.pem").c_str(),
                                                       tls("server.key").c_str(), "");
         },
         false, false, "CTX use certificate file"},
        {"good .add",
         [&](CTX_Instance& c)
         {
             return c.InitWithCertificateAndPrivateKey(dir.file("withadd.pem").c_str(),
                                                       tls("server.key").c_str(), "");
         },
         true, true, ""},
        {"broken .add",
         [&](CTX_Instance& c) {
             // A broken extra file costs a log line but not the load: the context stays
             // initialised and keeps its own certificate.
             return c.InitWithCertificateAndPrivateKey(dir.file("badadd.pem").c_str(),
                                                       tls("server.key").c_str(), "");
         },
         true, true, "CTX add failed to load file"},
        {"pkcs12",
         [&](CTX_Instance& c) { return c.InitWithPKCS12(tls("server.p12").c_str(), password.c_str()); }, true,
         true, ""},
        {"pkcs12, wrong password",
         [&](CTX_Instance& c) { return c.InitWithPKCS12(tls("server.p12").c_str(), "Bad-Pass-9"); }, false,
         false, "CTX load certificate file"},
        {"legacy pkcs12",
         [&](CTX_Instance& c) { return c.InitWithPKCS12(tls("legacy.p12").c_str(), password.c_str()); },
         false, false, "unsupported"},
        {"missing pkcs12",
         [&](CTX_Instance& c) { return c.InitWithPKCS12(dir.file("none.p12").c_str(), password.c_str()); },
         false, false, "Error opening PKCS12 file"},
        {"pkcs12 of no file", [&](CTX_Instance& c) { return c.InitWithPKCS12("", ""); }, true, false, ""},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        CTX_Instance context;
        // Capturing starts before the load, so the lines it writes are the ones searched below.
        LogCapture log;
        EXPECT_EQ(test.load(context), test.result);
        // The state has to agree with the return value: after a failed load the context counts as
        // uninitialised, even where the certificate was read before the key was refused.
        EXPECT_EQ(context.IsInitialized(), test.result);
        EXPECT_EQ(hasCertificate(context), test.certificate);
        const std::string& text = log.text();
        // An empty text in the row demands silence: no line with "CTX" may appear at all.
        // Otherwise the expected fragment has to be somewhere in the captured text.
        if (*test.logged)
            EXPECT_NE(text.find(test.logged), std::string::npos) << text;
        else
            EXPECT_EQ(text.find("CTX"), std::string::npos) << text;
        // Passwords never reach a log line.
        EXPECT_EQ(text.find(password), std::string::npos) << text;
        // The wrong password is searched for as well, since a failed load is where a message would
        // be most tempted to quote its input.
        EXPECT_EQ(text.find("Bad-Pass-9"), std::string::npos) << text;
        // Only a successful load leaves a context that can be asked for its lowest protocol
        // version.
        if (test.result)
        {
            // A server context: TLS 1.2 and later only.
            EXPECT_EQ(SSL_CTX_get_min_proto_version(context.getSSLContext()), TLS1_2_VERSION);
        }
    }
}

// The same setters are called before Init, after it and, for the cipher suites, after Clear, so a
// refusal can be traced to the missing context and not to the argument.
TEST_F(SslContext, CiphersNeedAContext)
{
    CTX_Instance context;
    EXPECT_FALSE(context.setCipherList("HIGH"));
    EXPECT_FALSE(context.setCipherSuites("TLS_AES_128_GCM_SHA256"));
    EXPECT_FALSE(context.setVerifyLocations(tls("ca.pem").c_str()));
    ASSERT_TRUE(context.Init(false));
    EXPECT_TRUE(context.setCipherList("HIGH"));
    // OpenSSL refuses a list from which it can select no cipher, and the setter has to pass that
    // refusal on.
    EXPECT_FALSE(context.setCipherList("NO-SUCH-CIPHER"));
    EXPECT_TRUE(context.setCipherSuites("TLS_AES_128_GCM_SHA256"));
    EXPECT_TRUE(context.setVerifyLocations(tls("ca.pem").c_str()));
    // Clear takes the context back to the state before Init: the suite name accepted two lines
    // earlier is now refused.
    context.Clear();
    EXPECT_FALSE(context.IsInitialized());
    EXPECT_FALSE(context.setCipherSuites("TLS_AES_128_GCM_SHA256"));
    // Debian's OpenSSL has no FIPS provider.
    EXPECT_FALSE(CTX_Instance::IsFIPSAvailable());
}

TEST_F(SslContext, OptOutsAreLogged)
{
    CTX_Instance context;
    ASSERT_TRUE(context.Init(false));
    EXPECT_FALSE(context.isInsecureNoPeerVerification());
    EXPECT_FALSE(context.legacyProtocolsAllowed());
    // Capturing starts after Init, so both counts below cover just the two opt-out calls, with one
    // line for each.
    LogCapture log;
    context.setInsecureNoPeerVerification(true);
    context.allowLegacyProtocols(true);
    EXPECT_TRUE(context.isInsecureNoPeerVerification());
    // OpenSSL reports 0 when no lower bound is set, so the TLS 1.2 floor is gone and not merely
    // lowered to another version.
    EXPECT_EQ(SSL_CTX_get_min_proto_version(context.getSSLContext()), 0);
    EXPECT_EQ(log.count("peer verification switched off"), 1);
    EXPECT_EQ(log.count("before TLS 1.2 allowed"), 1);
}

std::string selfPath()
{
    // readlink writes no terminating zero, so the string is built from the returned length. On
    // failure the length is -1 and the result is an empty string.
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<size_t>(length)) : std::string();
}

// A legacy PKCS#12 loads in a process started with a configuration that activates OpenSSL's
// legacy provider.
TEST_F(SslContext, LegacyPkcs12WithLegacyProviderConfigured)
{
    // The tool prints the modules folder in quotes, so the text between the first and the last
    // quote is taken: "/usr/lib/modules" in quotes gives /usr/lib/modules/legacy.so. With a single
    // quote both positions are equal and the assertion below stops the test.
    std::string modules;
    ASSERT_TRUE(Zor::Testing::runTool({"openssl", "version", "-m"}, "", modules)) << "openssl is needed";
    const size_t open = modules.find('"');
    const size_t close = modules.rfind('"');
    ASSERT_TRUE(open != std::string::npos && close > open) << modules;
    const std::string legacy = modules.substr(open + 1, close - open - 1) + "/legacy.so";
    ASSERT_TRUE(std::filesystem::exists(legacy)) << legacy;

    // The start-up points OPENSSL_MODULES at the configuration's folder.
    ZorTest::TempDir dir;
    std::filesystem::create_symlink(legacy, dir.file("legacy.so"));
    // The default provider is activated by name too: once a configuration activates some provider,
    // OpenSSL no longer loads the default one by itself, and the ordinary algorithms would be
    // missing.
    std::ofstream(dir.file("openssl.cnf"))
        << "openssl_conf = openssl_init\n"
           "[openssl_init]\nproviders = provider_sect\n"
           "[provider_sect]\ndefault = default_sect\nlegacy = legacy_sect\n"
           "[default_sect]\nactivate = 1\n[legacy_sect]\nactivate = 1\n";
    std::string output;
    // This same program is started again with a filter for one test, because the provider
    // configuration has to be in the environment when the process starts. Setting it here would
    // come too late for an OpenSSL already in use.
    const bool ok = Zor::Testing::runTool({"/usr/bin/env", "ZOR_OPENSSL_CONF=" + dir.file("openssl.cnf"),
                                           "ZOR_TEST_P12=" + tls("legacy.p12"), selfPath(),
                                           "--gtest_filter=SslContextChildMode.LoadPkcs12"},
                                          "", output, 60);
    EXPECT_TRUE(ok) << output;
    // A filter that matches no test also ends with success, so the summary must show that exactly
    // one test ran and passed.
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// The child's half of the test above, which passes the file in ZOR_TEST_P12. Without that variable
// the assertion ends the test before a null pointer reaches the loader.
TEST(SslContextChildMode, LoadPkcs12)
{
    const char* file = getenv("ZOR_TEST_P12");
    ASSERT_NE(file, nullptr);
    CTX_Instance context;
    EXPECT_TRUE(context.InitWithPKCS12(file, TlsMaterial::password().c_str()));
    EXPECT_TRUE(hasCertificate(context));
}

} // namespace
