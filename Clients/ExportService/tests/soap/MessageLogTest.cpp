// SOAP message logs ("recv.log", "send.log"): off unless asked for, owner-only, and never holding a
// password or a bearer token.
#include "SoapFixture.h"
#include "LogLineCapture.h"

#include <sys/stat.h>

#include <fstream>
#include <iostream>

namespace
{

namespace fs = std::filesystem;
using Zor::Vyr::SoapOAuthState;

// Each test points real sessions at one temporary directory, makes calls through the fake, and
// then reads the two log files back as text or checks their mode. Sessions mostly live in an inner
// block, so they have ended before the files are checked.
class MessageLog : public ZorTest::SoapFixture
{
protected:
    Zor::Vyr::SoapSessionSettings loggingSettings()
    {
        auto s = settings();
        s.enableLogging = true;
        s.logDirectory = QString::fromStdString(logs.path().string());
        return s;
    }

    // ASSERT_EQ leaves only this helper. A failed call is recorded as a failure, but the calling
    // test still goes on to its own checks.
    void callTest(Zor::Vyr::SoapSession& soap)
    {
        zor__testWebServiceResponse response;
        ASSERT_EQ(soap.testWebService(response), 0) << soap.soapErrorText(soap.context()->error);
    }

    std::string sendLog() const { return ZorTest::readFile(logs.path() / "send.log"); }
    std::string receiveLog() const { return ZorTest::readFile(logs.path() / "recv.log"); }

    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky,
    // so comparing with 0600 is exact. The result of stat is not looked at: for a missing file the
    // zeroed struct gives mode 0, which fails that comparison.
    static unsigned mode(const fs::path& file)
    {
        struct stat status
        {
        };
        ::stat(file.c_str(), &status);
        return status.st_mode & 07777;
    }

    ZorTest::TempDir logs;
};

TEST_F(MessageLog, OffByDefault)
{
    auto s = settings();
    // The directory is named but enableLogging stays at its default, so the missing files show
    // that the flag decides and not the directory.
    s.logDirectory = QString::fromStdString(logs.path().string());
    auto soap = session(s);
    callTest(*soap);
    EXPECT_FALSE(fs::exists(logs.path() / "send.log"));
    EXPECT_FALSE(fs::exists(logs.path() / "recv.log"));
}

TEST_F(MessageLog, BothDirectionsLoggedOwnerOnlyWithoutThePassword)
{
    // Must exist before the session is made, since the activation line is written while the
    // session is being set up or used.
    LogCapture log;
    {
        auto soap = session(loggingSettings());
        callTest(*soap);
        // Written as the messages pass, not only when the session ends.
        EXPECT_NE(sendLog().find("</SOAP-ENV:Envelope>"), std::string::npos);
    }
    EXPECT_EQ(log.linesWith(QStringLiteral("Soap logging is activated - logging to ") +
                            QString::fromStdString(logs.path().string()))
                  .size(),
              1);
    std::string sent = sendLog();
    std::string received = receiveLog();
    EXPECT_NE(sent.find("POST /ZorWebService/ZorWebServiceService"), std::string::npos);
    EXPECT_NE(sent.find("Client-Type: ZorFerrow"), std::string::npos);
    EXPECT_NE(sent.find("<username>alice</username>"), std::string::npos);
    EXPECT_NE(sent.find("<password>***</password>"), std::string::npos) << sent;
    EXPECT_EQ(sent.find("s3cret-Pa55"), std::string::npos);
    EXPECT_NE(received.find("LOGIN_OK"), std::string::npos);
    EXPECT_EQ(mode(logs.path() / "send.log"), 0600u);
    EXPECT_EQ(mode(logs.path() / "recv.log"), 0600u);
}

TEST_F(MessageLog, BearerTokenNeverReachesTheLog)
{
    const QString token = QStringLiteral("eyJhbGciOi.JIUzI1NiJ9-token_value~42");
    ASSERT_TRUE(fake.setScenario(R"({"bearerToken": "eyJhbGciOi.JIUzI1NiJ9-token_value~42"})"));
    {
        auto soap = session(loggingSettings(), [token] { return SoapOAuthState{true, token}; });
        callTest(*soap);
    }
    std::string sent = sendLog();
    EXPECT_NE(sent.find("Authorization: Bearer ***"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(token.toStdString()), std::string::npos);
    // The second part of the token is searched for on its own: masking that stopped at the first
    // dot would leave it in the log, while the search for the whole token would still find
    // nothing.
    EXPECT_EQ(sent.find("JIUzI1NiJ9"), std::string::npos);
}

TEST_F(MessageLog, FilesOfEarlierRunsAreAppendedToAndNarrowedToOwnerOnly)
{
    {
        // The unnamed stream is closed at the end of the statement, so the text is on disk before
        // the sessions open the file.
        std::ofstream(logs.path() / "send.log") << "earlier run\n";
    }
    // Readable by group and others, so that the 0600 found at the end can only come from the
    // sessions.
    fs::permissions(logs.path() / "send.log", fs::perms(0644));
    {
        // Both sessions are open on the same files at once, and neither may overwrite what the
        // other has logged.
        auto first = session(loggingSettings());
        auto second = session(loggingSettings());
        callTest(*first);
        callTest(*second);
    }
    std::string sent = sendLog();
    // rfind with position 0 tests for a prefix: the old line still stands at the very start, so
    // the file was neither truncated nor written over.
    EXPECT_EQ(sent.rfind("earlier run\n", 0), 0u);
    size_t firstRequest = sent.find("<zor:testWebService>");
    ASSERT_NE(firstRequest, std::string::npos);
    EXPECT_NE(sent.find("<zor:testWebService>", firstRequest + 1), std::string::npos);
    EXPECT_EQ(mode(logs.path() / "send.log"), 0600u);
}

TEST_F(MessageLog, LargeAnswersKeepTheLogsWithinTheirMaximum)
{
    // An answer of 3 MiB against logs of at most 256 KiB: each full file is renamed to ".1".
    constexpr uint64_t kMax = 256 * 1024;
    // 3145728 bytes are twelve times kMax (262144), so the receive log has to be renamed
    // repeatedly during one answer.
    ASSERT_TRUE(fake.setScenario(
        R"({"operations": {"testWebService": {"hostileAnswer": {"kind": "oversize", "bytes": 3145728}}}})"));
    auto s = loggingSettings();
    s.messageLogMaxBytes = kMax;
    {
        auto soap = session(s);
        callTest(*soap);
        // Another session's sound call after it lands in the current file.
        ASSERT_TRUE(fake.setScenario(R"({"conversations": 5})"));
        auto other = session(s);
        callTest(*other);
    }
    for (const char* name : {"recv.log", "recv.log.1", "send.log"})
    {
        ASSERT_TRUE(fs::exists(logs.path() / name)) << name;
        std::cout << name << ": " << fs::file_size(logs.path() / name) << " bytes" << std::endl;
        EXPECT_LE(fs::file_size(logs.path() / name), kMax) << name;
        EXPECT_EQ(mode(logs.path() / name), 0600u) << name;
    }
    // A later rename replaces ".1" instead of moving it on, so the receive log takes up at most
    // two files, 512 KiB here.
    EXPECT_FALSE(fs::exists(logs.path() / "recv.log.2"));
    EXPECT_NE(receiveLog().find("LOGIN_OK"), std::string::npos);
}

TEST_F(MessageLog, SymbolicLinkInPlaceOfALogIsNotFollowed)
{
    const fs::path target = logs.path() / "elsewhere.txt";
    {
        std::ofstream(target) << "keep\n";
    }
    fs::create_symlink(target, logs.path() / "send.log");
    {
        auto soap = session(loggingSettings());
        callTest(*soap);
    }
    // The target is neither appended to nor truncated. The call itself succeeds and recv.log is
    // written as usual, so a refused send.log disturbs nothing else.
    EXPECT_EQ(ZorTest::readFile(target), "keep\n");
    EXPECT_NE(receiveLog().find("LOGIN_OK"), std::string::npos);
}

} // namespace
