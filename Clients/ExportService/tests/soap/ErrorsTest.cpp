// How failures of a web-service call come out: the text of each class of gSOAP status, the
// result-code names and handler details, and each class provoked for real against the fake.
#include "LogLineCapture.h"
#include "SoapFixture.h"

#include <QRegularExpression>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

using Zor::Vyr::SoapSession;

// Base of the tests that talk to the fake server. A test first sets the fake's scenario, then
// opens a session and calls; without a scenario of its own it gets the fake's normal answer.
class Errors : public ZorTest::SoapFixture
{
protected:
    // Runs testWebService and returns its status and the status text.
    std::pair<int, QString> callTest(SoapSession& soap)
    {
        // The text is asked of the same session right after the call, because for a fault it is
        // read from the record the call left in the context, not from the number alone.
        zor__testWebServiceResponse response;
        int status = soap.testWebService(response);
        return {status, soap.soapErrorText(status)};
    }
};

// No server and no set-up are needed: the session is built without a logger, and for statuses
// other than faults the text follows from the number.
TEST(SoapErrorText, EachStatusClassHasItsText)
{
    SoapSession soap(nullptr, Zor::String());
    struct Case
    {
        int status;
        const char* text;
    };
    // The rows include the edges of the classes: 100 and 599 are still HTTP errors while 600 is
    // unknown, and -1 is a TCP error while -2 is unknown. Small numbers do not form ranges: 19
    // belongs to HTTP, 20 to no class.
    const Case cases[] = {
        {3, "Soap returned status '3'; XML Error"},
        {4, "Soap returned status '4'; XML Error"},
        {9, "Soap returned status '9'; XML Error"},
        {26, "Soap returned status '26'; XML Error"},
        {53, "Soap returned status '53'; XML Error"},
        {28, "Soap returned status '28'; TCP Error"},
        {-1, "Soap returned status '-1'; TCP Error"},
        {30, "Soap returned status '30'; SSL Error"},
        {31, "Soap returned status '31'; ZLIB Error"},
        {29, "Soap returned status '29'; HTTP Error"},
        {14, "Soap returned status '14'; HTTP Error"},
        {15, "Soap returned status '15'; HTTP Error"},
        {19, "Soap returned status '19'; HTTP Error"},
        {100, "Soap returned status '100'; HTTP Error"},
        {404, "Soap returned status '404'; HTTP Error"},
        {599, "Soap returned status '599'; HTTP Error"},
        {20, "Soap returned status '20'; Unknown Error"},
        {600, "Soap returned status '600'; Unknown Error"},
        {47, "Soap returned status '47'; Unknown Error"},
        {-2, "Soap returned status '-2'; Unknown Error"},
        // Fault statuses without a fault record in the context: empty code and message.
        {1, "Fault code: ''; Fault message: ''"},
        {2, "Fault code: ''; Fault message: ''"},
        {8, "Fault code: ''; Fault message: ''"},
        {12, "Fault code: ''; Fault message: ''"},
        {13, "Fault code: ''; Fault message: ''"},
        {39, "Fault code: ''; Fault message: ''"},
        {41, "Fault code: ''; Fault message: ''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(soap.soapErrorText(c.status), QString::fromUtf8(c.text)) << c.status;
}

TEST(SoapErrorText, ResultCodeNamesAndHandlerDetails)
{
    // Code 14 still has a name, and the codes above it that are tried here have none. An unnamed
    // code gives an empty string, so a caller can tell it from a real name.
    EXPECT_EQ(SoapSession::webServiceErrorName(0), QStringLiteral("OPERATION_SUCCESSFUL"));
    EXPECT_EQ(SoapSession::webServiceErrorName(4), QStringLiteral("LOGIN_INVALID_CREDENTIALS"));
    EXPECT_EQ(SoapSession::webServiceErrorName(9), QStringLiteral("PERMISSION_FUNCTION_NOT_ALLOWED"));
    EXPECT_EQ(SoapSession::webServiceErrorName(14), QStringLiteral("NO_EXPORTER_OUTPUT"));
    // The model names no OAuth codes, and nothing outside the enumeration.
    EXPECT_EQ(SoapSession::webServiceErrorName(15), QString());
    EXPECT_EQ(SoapSession::webServiceErrorName(16), QString());
    EXPECT_EQ(SoapSession::webServiceErrorName(99), QString());
    EXPECT_EQ(SoapSession::webServiceErrorName(-1), QString());

    struct Case
    {
        const char* log;
        const char* detail;
    };
    // The detail is a colon followed by the text up to the next colon or the line's end, so "a: b"
    // gives ":a". Runs of blanks shrink to one and the ends are trimmed, which also drops the
    // carriage return. The marker is case-sensitive, and a line that has it without a colon is
    // passed over in favour of a later one.
    const Case cases[] = {
        {"first line\nLog Message from Handler:  export   failed \nlast", ":export failed"},
        {"Log Message from Handler: a: b", ":a"},
        {"Log Message from Handler without colon\nLog Message from Handler: second", ":second"},
        {"log message from handler: lower case", ""},
        {"", ""},
        {"Log Message from Handler:", ":"},
        {"x\r\nLog Message from Handler: crlf\r\n", ":crlf"},
    };
    for (const Case& c : cases)
    {
        std::string log = c.log;
        EXPECT_EQ(SoapSession::soapFaultDetail(&log), QString::fromUtf8(c.detail)) << c.log;
    }
    // A missing log is passed as a null pointer and gives the same empty detail as a log without
    // the marker.
    EXPECT_EQ(SoapSession::soapFaultDetail(nullptr), QString());
}

TEST(SoapErrorText, TextsFromThePeerAreCutToAFewKiB)
{
    using Zor::Vyr::boundedText;
    using Zor::Vyr::ErrorTextLimit;
    // A handler message of 1 MiB: its start and its end are kept.
    std::string log = "first line\nLog Message from Handler: " + std::string(1 << 20, 'm') + "END\nlast";
    // The marked line holds 1048576 letters and "END". The line "last" after it is not part of the
    // detail, so the kept end must be "END".
    const QString detail = SoapSession::soapFaultDetail(&log);
    // The one character over the limit is the colon that soapFaultDetail puts in front of the
    // bounded text.
    EXPECT_LE(detail.size(), ErrorTextLimit + 1);
    EXPECT_TRUE(detail.startsWith(QStringLiteral(":mmmm")));
    EXPECT_TRUE(detail.endsWith(QStringLiteral("mmEND")));
    EXPECT_TRUE(detail.contains(QStringLiteral(" bytes left out ...] ")));

    // Cut between characters, never inside one: two-byte, three-byte and four-byte UTF-8, and
    // UTF-16 surrogate pairs.
    for (const char* character : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"})
    {
        // 5000 characters make 10000, 15000 or 20000 bytes of UTF-8, but 5000, 5000 or 10000 units
        // of UTF-16, so the two overloads cut the same text at different places.
        std::string text;
        for (int i = 0; i < 5000; ++i)
            text += character;
        // The first overload measures bytes and the second UTF-16 units, so the pattern below
        // accepts any word as the unit in the note about what was left out.
        for (const QString& cut : {boundedText(std::string_view(text)), boundedText(QString::fromUtf8(text))})
        {
            EXPECT_LE(cut.size(), ErrorTextLimit) << character;
            // Decoding a UTF-8 sequence that was cut in the middle produces the replacement
            // character.
            EXPECT_FALSE(cut.contains(QChar::ReplacementCharacter)) << character;
            // Once the note and all whole characters are removed, nothing may remain. Half of a
            // surrogate pair would be left over here, which the replacement character check does
            // not catch. The copy is needed because remove changes its string in place.
            EXPECT_TRUE(QString(cut)
                            .remove(QRegularExpression(
                                QStringLiteral(" \\[\\.\\.\\. \\d+ \\w+ left out \\.\\.\\.\\] ")))
                            .remove(QString::fromUtf8(character))
                            .isEmpty())
                << character;
        }
    }
    // What fits stays as it is.
    EXPECT_EQ(boundedText(QString(ErrorTextLimit, QLatin1Char('a'))),
              QString(ErrorTextLimit, QLatin1Char('a')));
    EXPECT_EQ(boundedText(std::string_view("short")), QStringLiteral("short"));
}

TEST_F(Errors, SoapFaultGivesCodeAndMessage)
{
    ASSERT_TRUE(fake.setScenario(
        R"({"operations": {"testWebService": {"fault": {"faultcode": "soap:Server", "faultstring": "handler exploded"}}}})"));
    auto soap = session();
    auto [status, text] = callTest(*soap);
    EXPECT_EQ(status, SOAP_FAULT);
    // The fake sends "soap:Server" but the text says "SOAP-ENV:Server": gSOAP reports a qualified
    // name with the prefix from its own namespace table, not with the sender's.
    EXPECT_EQ(text, QStringLiteral("Fault code: 'SOAP-ENV:Server'; Fault message: 'handler exploded'"));
}

TEST_F(Errors, UnknownEnumerationSymbolFailsTheWholeCallAsXmlError)
{
    // Three operations are prepared at once so that one session can make all three calls, the
    // later ones after an earlier call has already failed.
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"searchConversations": {"unknownEnum": true},
                                                    "exportConversation": {"unknownEnum": true},
                                                    "testWebService": {"unknownEnum": true}}})"));
    auto soap = session();
    zor__searchConversationsResponse found;
    zor__searchOptions* page = soap->newSearchOptions();
    page->resultMaximum = 3;
    int status = soap->searchConversations(page, found);
    // The expected text is built from the status that came back, so the class is checked without
    // fixing which XML error gSOAP picks.
    EXPECT_EQ(soap->soapErrorText(status),
              QStringLiteral("Soap returned status '%1'; XML Error").arg(status));
    EXPECT_NE(status, 0);

    zor__exportConversationResponse exported;
    Zor::Vyr::ExportConversationRequest request;
    request.conversationId = QStringLiteral("21479e72-1222-4f7e-afdd-54c9e9106429");
    status = soap->exportConversation(request, exported);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(soap->soapErrorText(status).endsWith(QStringLiteral("; XML Error")));

    auto [testStatus, text] = callTest(*soap);
    EXPECT_NE(testStatus, 0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("; XML Error"))) << text;
}

TEST_F(Errors, RefusedConnectionIsTcpError)
{
    auto settings = this->settings();
    // Nothing is expected to listen on this port, so the connection is refused at once instead of
    // running into a timeout.
    settings.port = ZorTest::freeLoopbackPort();
    auto soap = session(settings);
    auto [status, text] = callTest(*soap);
    EXPECT_EQ(status, SOAP_TCP_ERROR);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '28'; TCP Error"));
}

// Both standard streams of this process, sent to a file while alive.
class StandardStreamsCapture
{
public:
    // Redirects the descriptors themselves, so that output is caught whether it is written through
    // stdio or directly to descriptors 1 and 2.
    explicit StandardStreamsCapture(const std::filesystem::path& file) : m_file(file)
    {
        // Text buffered before this point belongs to the real streams. Without the flush it would
        // end up in the file and be taken for output of the code under test.
        std::fflush(stdout);
        std::fflush(stderr);
        // These duplicates are the sole way back to the original streams once descriptors 1 and 2
        // are replaced.
        m_out = ::dup(1);
        m_err = ::dup(2);
        const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(target, 1);
        ::dup2(target, 2);
        ::close(target);
    }
    // Returns the streams even when a test leaves its scope before it calls text(). After text()
    // it finds nothing left to do.
    ~StandardStreamsCapture() { restore(); }
    // Restores the streams and returns what was written meanwhile.
    std::string text()
    {
        // Restoring comes first because its flush moves the text still held by stdio into the file
        // that is read next.
        restore();
        return ZorTest::readFile(m_file);
    }

private:
    void restore()
    {
        // A negative descriptor means that the streams are already back, so the destructor can
        // follow text() without closing anything twice.
        if (m_out < 0)
            return;
        // The flush has to happen while descriptors 1 and 2 still point to the file; later, the
        // buffered text would go to the real streams and be missing from the result.
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(m_out, 1);
        ::dup2(m_err, 2);
        ::close(m_out);
        ::close(m_err);
        m_out = m_err = -1;
    }
    std::filesystem::path m_file;
    // Duplicates of the original streams, owned by this object until restore() closes them; -1
    // marks them as given back.
    int m_out = -1;
    int m_err = -1;
};

TEST_F(Errors, AnEmptyOrMalformedServerSendsNothingAnywhere)
{
    // gSOAP sends a request for an endpoint without a host to standard output: the login with it.
    for (const char* server : {"", "https://", "a b", "[::1"})
    {
        SCOPED_TRACE(server);
        auto settings = this->settings();
        settings.server = QString::fromUtf8(server);
        auto soap = session(settings);
        // Starts after the session is set up, so the file holds just what the two calls write.
        StandardStreamsCapture capture(fake.folder() / "streams.txt");
        auto [status, text] = callTest(*soap);
        zor__getUserConfigurationResponse user;
        const int userStatus = soap->getUserConfiguration(user);
        // Ends the capture before the checks, so that a failing check prints its message to the
        // real output and not into the file.
        const std::string written = capture.text();
        EXPECT_NE(status, 0);
        EXPECT_NE(userStatus, 0);
        // The fixture's password must not be empty for this check: an empty text is found at
        // position 0 and would fail it.
        EXPECT_EQ(written.find(settings.password.toStdString()), std::string::npos) << written;
        EXPECT_EQ(written.find("POST"), std::string::npos) << written;
        EXPECT_EQ(written.find("Envelope"), std::string::npos) << written;
    }
    // None of the four servers led to a request at the fake, so the calls did not fall back to
    // some other address.
    EXPECT_TRUE(fake.requests().empty());

    // The context cannot reach the streams even when asked to call without a host.
    struct soap* raw = Zor::Vyr::Soap::newClientContext();
    StandardStreamsCapture capture(fake.folder() / "raw.txt");
    zor__testWebServiceResponse response;
    // The generated call takes pointers to these strings, so they have to live until it returns.
    std::string user = "u";
    std::string password = "never-on-stdout";
    // Goes straight to the generated function and so past whatever SoapSession checks. The
    // endpoint has a port and a path but no host.
    const int status = soap_call_zor__testWebService(raw, "https://:0/ZorWebService/ZorWebServiceService", "",
                                                     &user, &password, response);
    const std::string written = capture.text();
    // The order matters: first the objects the context manages, then its temporary data, and the
    // context itself last, since the first two calls still use it.
    soap_destroy(raw);
    soap_end(raw);
    soap_free(raw);
    EXPECT_NE(status, 0);
    EXPECT_TRUE(written.empty()) << written;
}

TEST_F(Errors, ServerCertificateIsVerified)
{
    // Without the fake's CA the chain is not trusted (the system's CAs do not know it).
    auto untrusted = settings();
    untrusted.tls.caFile.clear();
    auto soap = session(untrusted);
    auto [status, text] = callTest(*soap);
    EXPECT_EQ(status, SOAP_SSL_ERROR);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '30'; SSL Error"));

    // With it, but under a name the certificate does not carry: the host name check fails.
    auto wrongName = settings();
    wrongName.server = QStringLiteral("127.0.0.1");
    auto named = session(wrongName);
    auto [nameStatus, nameText] = callTest(*named);
    EXPECT_EQ(nameStatus, SOAP_SSL_ERROR);
    EXPECT_EQ(nameText, QStringLiteral("Soap returned status '30'; SSL Error"));
    // Neither refused session got as far as a request, so the login was not sent to a server that
    // failed verification.
    EXPECT_TRUE(fake.requests().empty());

    // A CA file that cannot be read fails the set-up itself.
    auto missing = settings();
    missing.tls.caFile = (fake.folder() / "no-such-ca.pem").string();
    // Built by hand instead of through session(), because here the status of setUp itself is the
    // result under test.
    SoapSession broken(logger(), Zor::String());
    EXPECT_EQ(broken.setUp(missing), SOAP_SSL_ERROR);
    EXPECT_FALSE(broken.initialised());

    // The authorities are read once per version of the CA file: one that is replaced is read
    // again by the next session.
    auto replaced = settings();
    replaced.tls.caFile = (fake.folder() / "replaced-ca.pem").string();
    // First another authority (one of the system's, which did not sign the fake's certificate).
    std::filesystem::path otherAuthority;
    // Takes the first .pem file the directory yields. The order is unspecified, so the authority
    // may differ between machines; the test needs just one that did not sign the fake's
    // certificate.
    for (const auto& entry : std::filesystem::directory_iterator("/etc/ssl/certs"))
        if (entry.path().extension() == ".pem" && otherAuthority.empty())
            otherAuthority = entry.path();
    ASSERT_FALSE(otherAuthority.empty()) << "no system certificate authority to use";
    std::filesystem::copy_file(otherAuthority, replaced.tls.caFile,
                               std::filesystem::copy_options::overwrite_existing);
    auto before = session(replaced);
    // The file is readable and holds a real authority, so set-up passes and the failure comes from
    // the handshake, unlike the missing file above.
    EXPECT_EQ(std::get<0>(callTest(*before)), SOAP_SSL_ERROR);
    // The path stays the same and just the content changes. Authorities remembered by path alone
    // would make the next call fail with an SSL error again.
    std::filesystem::copy_file(settings().tls.caFile, replaced.tls.caFile,
                               std::filesystem::copy_options::overwrite_existing);
    // A new session is needed because the authorities are taken in during set-up; the one in
    // before keeps those it started with.
    auto after = session(replaced);
    auto [replacedStatus, replacedText] = callTest(*after);
    EXPECT_EQ(replacedStatus, 0) << replacedText.toStdString();
}

TEST_F(Errors, InsecureOptOutConnectsAndWarnsAtEverySetUp)
{
    LogCapture log;
    // Combines both conditions that fail in the test above, a missing authority and a name the
    // certificate does not carry, so success means that both checks are off.
    auto insecure = settings();
    insecure.tls.caFile.clear();
    insecure.tls.insecureSkipVerification = true;
    insecure.server = QStringLiteral("127.0.0.1");
    // A new session in each round means two set-ups, and the warning has to appear for both.
    for (int i = 0; i < 2; ++i)
    {
        auto soap = session(insecure);
        auto [status, text] = callTest(*soap);
        EXPECT_EQ(status, 0) << text;
    }
    QStringList warnings = log.linesWith(QStringLiteral("TLS server verification is switched off"));
    EXPECT_EQ(warnings.size(), 2) << log.lines().join(QLatin1Char('\n')).toStdString();
    // The warning names the setting, so a reader of the log can find what to change. value(0)
    // yields an empty text when there is no warning, and the check fails without an invalid
    // access.
    EXPECT_TRUE(warnings.value(0).contains(QStringLiteral("InsecureSkipTlsVerification")));

    // Off by default: no warning.
    log.clear();
    // Setting up the session is enough; no call is made, because the warning belongs to set-up.
    auto soap = session();
    EXPECT_TRUE(log.linesWith(QStringLiteral("switched off")).isEmpty());
}

TEST_F(Errors, HttpStatusOfTheServerIsHttpError)
{
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"httpStatus": 404}}})"));
    auto soap = session();
    auto [status, text] = callTest(*soap);
    // The HTTP code itself is the status of the call; it is not mapped to a gSOAP constant.
    EXPECT_EQ(status, 404);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '404'; HTTP Error"));
}

TEST_F(Errors, ClosedConnectionIsTcpError)
{
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"dropConnection": true}}})"));
    auto soap = session();
    auto [status, text] = callTest(*soap);
    // A connection closed without an answer is an end of file for gSOAP, status -1, which the text
    // counts as a TCP error.
    EXPECT_EQ(status, SOAP_EOF);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '-1'; TCP Error"));
}

TEST_F(Errors, PeerClosingDuringALargeRequestIsTcpError)
{
    // With the default action a SIGPIPE would end this test program.
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"searchConversations": {"dropConnection": true}}})"));
    auto soap = session();
    zor__searchOptions* options = soap->newSearchOptions();
    // 10000 texts of 400 characters make 4000000 bytes before any XML around them, so that the
    // client is still sending when the peer closes.
    options->commentCompareList.assign(10000, std::string(400, 'x'));
    zor__searchConversationsResponse response;
    int status = soap->searchConversations(options, response);
    // Which status comes back depends on where the close is noticed, in a write, a read or the TLS
    // layer, so all three are accepted. That the program is still running is the other half of the
    // test.
    EXPECT_TRUE(status == SOAP_EOF || status == SOAP_TCP_ERROR || status == SOAP_SSL_ERROR) << status;
    EXPECT_NE(soap->soapErrorText(status).indexOf(QStringLiteral("Error")), -1);
}

TEST_F(Errors, SlowAnswerEndsAtTheReceiveTimeout)
{
    // The answer would come after 20 s, far beyond the receive timeout of 3 s set below.
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"delayMs": 20000}}})"));
    auto settings = this->settings();
    // Long enough for the TLS handshake of a loaded machine, so that the wait for the answer is
    // what times out.
    settings.receiveTimeout = 3;
    auto soap = session(settings);
    LogCapture log;
    auto start = std::chrono::steady_clock::now();
    auto [status, text] = callTest(*soap);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(status, SOAP_EOF);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '-1'; TCP Error"));
    // The lower bound shows that the call really waited for about 3 s, with a little room for
    // clock differences. The upper bound lies below the delay of 20 s, so the call cannot have
    // ended because the answer came.
    EXPECT_GE(seconds, 2.9);
    EXPECT_LT(seconds, 17.0);
    // The status is the same as for a closed connection, so the log line is where the timeout and
    // its length can be told apart from it.
    EXPECT_EQ(log.linesWith(QStringLiteral("testWebService failed: Soap returned status '-1'; TCP Error - "
                                           "receive timeout: nothing arrived for 3 s (gSOAP error -1: "))
                  .size(),
              1)
        << log.lines().join(QLatin1Char('\n'));
}

TEST_F(Errors, AnswerAfterTheTransferTimeIsRefused)
{
    // gSOAP measures the whole exchange when data arrives (the receive timeout bounds the waits):
    // an answer that comes after the transfer time is refused.
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"delayMs": 2500}}})"));
    auto settings = this->settings();
    // The answer is sent after 2.5 s, past this limit of 1 s. The receive timeout keeps the
    // fixture's value, and the log line below must name the transfer timeout as the cause.
    settings.transferTimeout = 1;
    auto soap = session(settings);
    LogCapture log;
    auto [status, text] = callTest(*soap);
    EXPECT_EQ(status, SOAP_EOF);
    EXPECT_EQ(text, QStringLiteral("Soap returned status '-1'; TCP Error"));
    EXPECT_EQ(
        log.linesWith(QStringLiteral("testWebService failed: Soap returned status '-1'; TCP Error - "
                                     "transfer timeout: the exchange took longer than 1 s (gSOAP error -1: "))
            .size(),
        1)
        << log.lines().join(QLatin1Char('\n'));
}

// gSOAP gives malformed XML, an answer cut off, one over the size limit and the timeouts above
// the same status; the log line says which it was. An answer over the limit is refused as a fault
// that says so, as the error rows show it.
TEST_F(Errors, EachBrokenAnswerIsLoggedWithItsCause)
{
    // Opening and closing parts of a valid answer. A row puts its own damage between them or
    // leaves out the end, so the fault lies in that one place.
    const std::string answer = "<zor:testWebServiceResponse><return><resultCode>LOGIN_OK</resultCode>";
    const std::string end = "</return></zor:testWebServiceResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    const QString eof = QStringLiteral("Soap returned status '-1'; TCP Error");
    struct Case
    {
        const char* name;
        // The JSON text of the fake's "hostileAnswer", not the XML itself; the loop sets it into
        // the scenario unchanged.
        std::string answer;
        // What the line says after the status text; empty: nothing.
        const char* logged;
        // Rows that end as an end of file leave out this field and the text; the row over the
        // limit gives both.
        int status = SOAP_EOF;
        // The status text; empty: gSOAP's end of file.
        QString text = QString();
    };
    const Case cases[] = {
        {"unclosed element", R"({"kind": "raw", "body": ")" + answer + R"(<resultLog>no end"})",
         R"(malformed answer: all \d+ bytes arrived, but its XML document did not end \(gSOAP error -1: End of )"
         R"(file or no input: message transfer interrupted)"},
        {"stray less-than sign",
         R"({"kind": "raw", "body": ")" + answer + "<resultLog>a < b</resultLog>" + end + R"("})",
         R"(malformed answer: all \d+ bytes arrived, but its XML document did not end)"},
        {"cut off", R"({"kind": "cut", "bytes": 1000, "body": ")" + answer + R"(<resultLog>to be cont"})",
         R"(the server closed the connection after (\d+) of (\d+) bytes of the answer)"},
        {"over the limit", R"({"kind": "oversize", "bytes": 2097152})", "", SOAP_CLI_FAULT,
         QStringLiteral(
             "Fault code: 'SOAP-ENV:Client'; Fault message: 'answer refused: answer too large: more "
             "than 1048576 bytes (WebService/MaxAnswerSize)'")},
    };
    auto settings = this->settings();
    // 1024 x 1024 = 1048576 bytes, the number the refusal must name. The oversize row sends
    // 2097152 bytes, twice as much.
    settings.maxAnswerBytes = 1024 * 1024;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            fake.setScenario(R"({"operations": {"testWebService": {"hostileAnswer": )" + c.answer + "}}}"));
        auto soap = session(settings);
        LogCapture log;
        auto [status, text] = callTest(*soap);
        const QString expectedText = c.text.isEmpty() ? eof : c.text;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, expectedText);
        // One line, and a short one.
        const QStringList lines = log.linesWith(QStringLiteral("testWebService failed"));
        // Fatal because lines[0] is read below. It also catches a failure that is logged twice.
        ASSERT_EQ(lines.size(), 1) << log.lines().join(QLatin1Char('\n'));
        const QString logged = QString::fromLatin1(c.logged);
        // The status text is matched literally and so has to be escaped, while the logged part is
        // a pattern already. When a row expects nothing more, "$" demands that the line ends right
        // after the status text.
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("testWebService failed: ") +
                               QRegularExpression::escape(expectedText) +
                               (logged.isEmpty() ? QStringLiteral("$") : QStringLiteral(" - ") + logged))
                .match(lines[0]);
        EXPECT_TRUE(match.hasMatch()) << lines[0];
        // Just the "cut off" row has two capture groups, the bytes received and the bytes
        // announced. They must differ by the 1000 bytes the fake held back.
        if (match.lastCapturedIndex() == 2)
            EXPECT_EQ(match.captured(2).toInt() - match.captured(1).toInt(), 1000) << lines[0];
        // Even the answer of 2 MiB must not spill into the log.
        EXPECT_LT(lines[0].size(), 1024);
    }
}

// One session's calls, as a worker makes them: each failure is told with its own texts.
TEST_F(Errors, TextsOfAnEarlierFailureDoNotLinger)
{
    // The two failures take different routes to their text: the first leaves a fault record with a
    // message, the second gives an end of file whose details appear in the log line.
    const std::string fault =
        R"({"operations": {"testWebService": {"fault": {"faultcode": "soap:Server", "faultstring": "handler exploded"}}}})";
    const std::string cut =
        R"({"operations": {"testWebService": {"hostileAnswer": {"kind": "raw", "body": "<zor:testWebServiceResponse>"}}}})";
    auto soap = session();
    // The second round adds the opposite order: a fault that follows a broken answer on the same
    // session.
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(fake.setScenario(fault));
        // Created anew in each round, so the count of two lines below covers this round's two
        // calls.
        LogCapture log;
        auto [faultStatus, faultText] = callTest(*soap);
        EXPECT_EQ(faultText,
                  QStringLiteral("Fault code: 'SOAP-ENV:Server'; Fault message: 'handler exploded'"));
        ASSERT_TRUE(fake.setScenario(cut));
        auto [cutStatus, cutText] = callTest(*soap);
        EXPECT_EQ(cutText, QStringLiteral("Soap returned status '-1'; TCP Error"));
        const QStringList lines = log.linesWith(QStringLiteral("testWebService failed"));
        ASSERT_EQ(lines.size(), 2) << log.lines().join(QLatin1Char('\n'));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Fault message: 'handler exploded'"))) << lines[0];
        EXPECT_TRUE(lines[1].contains(QStringLiteral("(gSOAP error -1: End of file or no input: ")))
            << lines[1];
        // The fault's message would show up here if the context kept its record from the call
        // before.
        EXPECT_FALSE(lines[1].contains(QStringLiteral("handler exploded"))) << lines[1];
    }
}

TEST_F(Errors, PeerThatNeverAnswersTheHandshakeEndsAtTheTimeout)
{
    // Accepts connections (the kernel's backlog) but never speaks.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays zero, so the kernel picks a free one at bind; getsockname reads it back
    // below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is enough for the client's TCP connect to succeed although accept is not called.
    // The call therefore gets past connecting and waits in the TLS handshake.
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

    auto settings = this->settings();
    settings.port = ntohs(address.sin_port);
    // All three timeouts are set to 1 s, so it does not matter which of them bounds the handshake.
    settings.receiveTimeout = 1;
    settings.sendTimeout = 1;
    settings.connectTimeout = 1;
    auto soap = session(settings);
    auto start = std::chrono::steady_clock::now();
    auto [status, text] = callTest(*soap);
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(listener);
    // The exact status is left open: the timeout may be reported by the TLS layer or by the
    // connection, and either text is accepted.
    EXPECT_NE(status, 0);
    EXPECT_TRUE(text.endsWith(QStringLiteral("; SSL Error")) || text.endsWith(QStringLiteral("; TCP Error")))
        << text;
    // Far above the timeouts of 1 s, so a slow machine passes, while a call that hangs in the
    // handshake does not.
    EXPECT_LT(seconds, 15.0);
}

} // namespace
