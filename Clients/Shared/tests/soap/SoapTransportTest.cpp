// What both programs share on the way to the recording system: the header lines with the bearer
// token check, and the redaction of secrets in SOAP message logs and their size bound.
#include <Zor/Vyr/Soap/SoapMessageLog.h>
#include <Zor/Vyr/Soap/SoapTransport.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using Zor::Vyr::Soap::LogRedactor;
using Zor::Vyr::Soap::SoapMessageLog;
namespace fs = std::filesystem;

TEST(BearerToken, OnlyRfc6750TokenCharactersPass)
{
    const char* good[] = {"abc",  "A-Z.a_z~0+9/", "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig-_",
                          "abc=", "abc==",        "-"};
    const char* bad[] = {"",    "abc\r\nX-Injected: 1", "abc\n", "abc\r", "ab c",  "ab\tc", "a\"b", "a,b",
                         "a;b", "t\xC3\xB6k",           "=abc",  "ab=c",  "abc=d", "a:b"};
    for (const char* token : good)
        EXPECT_TRUE(Zor::Vyr::Soap::isValidBearerToken(token)) << token;
    for (const char* token : bad)
        EXPECT_FALSE(Zor::Vyr::Soap::isValidBearerToken(token)) << token;
    EXPECT_FALSE(Zor::Vyr::Soap::isValidBearerToken(std::string_view("a\0b", 3)));
}

TEST(EndpointHost, OnlyAHostNameOrAnAddressPasses)
{
    const char* good[] = {"localhost", "rec.example.com", "rec-1.example.com.", "10.0.0.7",       "::1",
                          "[::1]",     "fe80::1:2",       "host_name",          "::ffff:10.0.0.7"};
    // Each of these once made an endpoint without a host, whose request gSOAP writes to stdout.
    const char* bad[] = {"",         " ",     "https://rec", "rec:8443", "cafe:8443",
                         "rec/path", "a b",   "user@rec",    "rec..com", ".rec",
                         "[::1",     "[rec]", "rec\n",       "[]",       "r\xC3\xA9c"};
    for (const char* host : good)
        EXPECT_TRUE(Zor::Vyr::Soap::isValidHost(host)) << host;
    for (const char* host : bad)
        EXPECT_FALSE(Zor::Vyr::Soap::isValidHost(host)) << host;
    EXPECT_FALSE(Zor::Vyr::Soap::isValidHost(std::string(300, 'a')));
}

TEST(BearerToken, HeaderLines)
{
    EXPECT_EQ(Zor::Vyr::Soap::extraHttpHeaders(std::nullopt),
              std::optional<std::string>("Client-Type: ZorFerrow"));
    EXPECT_EQ(Zor::Vyr::Soap::extraHttpHeaders(std::string_view("t0k.en")),
              std::optional<std::string>("Client-Type: ZorFerrow\r\nAuthorization: Bearer t0k.en"));
    EXPECT_EQ(Zor::Vyr::Soap::extraHttpHeaders(std::string_view("t0k\r\nX: y")), std::nullopt);
    EXPECT_EQ(Zor::Vyr::Soap::extraHttpHeaders(std::string_view("")), std::nullopt);
}

TEST(ResultCodeSymbol, SymbolsAsTheServiceWritesThem)
{
    EXPECT_EQ(Zor::Vyr::Soap::resultCodeSymbol(0), "OPERATION_SUCCESSFUL");
    EXPECT_EQ(Zor::Vyr::Soap::resultCodeSymbol(7), "LOGIN_ACCOUNT_LOCKED");
    EXPECT_EQ(Zor::Vyr::Soap::resultCodeSymbol(16), "OAUTH_INVALID");
    EXPECT_EQ(Zor::Vyr::Soap::resultCodeSymbol(17), "");
    EXPECT_EQ(Zor::Vyr::Soap::resultCodeSymbol(-1), "");
}

// A send as OpenSSL's socket BIO does it: a plain write, no MSG_NOSIGNAL.
int plainWrite(struct soap* soap, const char* data, size_t length)
{
    return ::write(soap->socket, data, length) < 0 ? SOAP_EOF : SOAP_OK;
}

TEST(SigPipe, WriteToAClosedPeerFailsWithoutTheSignal)
{
    // With the default action the signal would end this test program.
    std::signal(SIGPIPE, SIG_DFL);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    ::close(pair[1]);
    struct soap* soap = soap_new();
    soap->fsend = plainWrite;
    Zor::Vyr::Soap::preventSigPipe(soap);
    Zor::Vyr::Soap::preventSigPipe(soap); // once is enough; twice changes nothing
    soap->socket = pair[0];
    EXPECT_EQ(soap->fsend(soap, "x", 1), SOAP_EOF);
    EXPECT_EQ(soap->fsend(soap, "y", 1), SOAP_EOF);
    // The thread's mask is as before and nothing is left pending.
    sigset_t mask;
    sigset_t pending;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&mask, SIGPIPE));
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
    soap->socket = SOAP_INVALID_SOCKET;
    ::close(pair[0]);
    soap_free(soap);
}

struct RedactionCase
{
    const char* name;
    std::string input;
    std::string expected;
};

std::vector<RedactionCase> redactionCases()
{
    return {
        {"bearer header", "POST / HTTP/1.1\r\nAuthorization: Bearer abc.def~1\r\nHost: x\r\n\r\n",
         "POST / HTTP/1.1\r\nAuthorization: Bearer ***\r\nHost: x\r\n\r\n"},
        {"proxy login", "CONNECT h:1 HTTP/1.0\r\nProxy-Authorization: Basic dXNlcjpwYXNz\r\n\r\n",
         "CONNECT h:1 HTTP/1.0\r\nProxy-Authorization: Basic ***\r\n\r\n"},
        {"header without scheme", "authorization:tok3n\nnext", "authorization: ***\nnext"},
        {"password element", "<username>u</username><password>pa&amp;ss</password><x/>",
         "<username>u</username><password>***</password><x/>"},
        {"qualified with attributes", "<zor:password xsi:type=\"xsd:string\">x y</zor:password >",
         "<zor:password xsi:type=\"xsd:string\">***</zor:password >"},
        {"empty element", "<password/><password></password>", "<password/><password>***</password>"},
        {"names ending in password", "<ProxyPassword>p1</ProxyPassword><passwordHint>h</passwordHint>",
         "<ProxyPassword>***</ProxyPassword><passwordHint>h</passwordHint>"},
        {"literal secret", "fault: login hunter2-long refused", "fault: login *** refused"},
        {"escaped literal secret", "<faultstring>a&lt;b&amp;cdef</faultstring>",
         "<faultstring>***</faultstring>"},
        {"short literal left alone", "abc abc", "abc abc"},
        {"plain text with angles", "a < b and c > d <", "a < b and c > d <"},
        {"unfinished element", "<password>abc", "<password>***"},
        {"unfinished header", "Authorization: Bearer abc", "Authorization: Bearer ***"},
        {"two messages", "<password>1</password>\r\n\r\n<password>2</password>",
         "<password>***</password>\r\n\r\n<password>***</password>"},
    };
}

std::string redact(const std::vector<std::string>& pieces)
{
    LogRedactor redactor({"hunter2-long", "a<b&cdef", "abc"});
    std::string out;
    for (const std::string& piece : pieces)
        out += redactor.feed(piece);
    return out + redactor.finish();
}

TEST(LogRedactor, MasksSecretsHoweverTheTextIsCut)
{
    for (const RedactionCase& c : redactionCases())
    {
        EXPECT_EQ(redact({c.input}), c.expected) << c.name;
        // Every cut into two pieces.
        for (size_t cut = 0; cut <= c.input.size(); ++cut)
            EXPECT_EQ(redact({c.input.substr(0, cut), c.input.substr(cut)}), c.expected)
                << c.name << " cut " << cut;
        // One byte at a time.
        std::vector<std::string> bytes;
        for (char ch : c.input)
            bytes.emplace_back(1, ch);
        EXPECT_EQ(redact(bytes), c.expected) << c.name << " bytewise";
    }
}

TEST(LogRedactor, HoldsBackOnlyWhatMayStartASecret)
{
    LogRedactor redactor({"hunter2-long"});
    // A finished message goes out at once.
    EXPECT_EQ(redactor.feed("<a>1</a>\r\n"), "<a>1</a>\r\n");
    // The possible start of a tag, a header name or a secret waits for the rest.
    EXPECT_EQ(redactor.feed("x <pass"), "x ");
    EXPECT_EQ(redactor.feed("word>s</password> Autho"), "<password>***</password> ");
    EXPECT_EQ(redactor.feed("rity: y hunt"), "Authority: y ");
    EXPECT_EQ(redactor.feed("er2-long!"), "***!");
    EXPECT_EQ(redactor.finish(), "");
}

// A folder of its own, removed with what it holds.
class LogFolder
{
public:
    LogFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zor-soaplog-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~LogFolder()
    {
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    fs::path file(const std::string& name) const { return m_path / name; }

private:
    fs::path m_path;
};

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// As the logging plug-in writes: one unbuffered write per piece of a message.
void writeMessage(SoapMessageLog& log, const std::string& text, size_t piece)
{
    for (size_t at = 0; at < text.size(); at += piece)
    {
        const std::string part = text.substr(at, piece);
        ASSERT_EQ(std::fwrite(part.data(), 1, part.size(), log.stream()), part.size());
    }
}

TEST(SoapMessageLogBound, FullFileIsRenamedAndEveryLogOfTheNameFollows)
{
    LogFolder folder;
    const fs::path path = folder.file("recv.log");
    constexpr uint64_t kMax = 64 * 1024;
    constexpr size_t kPiece = 4096;
    // Two sessions' logs of the same file, as the workers of a job have them.
    SoapMessageLog first(path.string(), {}, kMax);
    SoapMessageLog second(path.string(), {}, kMax);
    ASSERT_NE(first.stream(), nullptr);
    ASSERT_NE(second.stream(), nullptr);

    // A message twenty times the maximum and a little more, and the other log's message after it.
    writeMessage(first, std::string(20 * kMax + 1000, 'a') + "<end/>\n", kPiece);
    writeMessage(second, "<second/>\n", kPiece);
    for (const char* name : {"recv.log", "recv.log.1"})
    {
        ASSERT_TRUE(fs::exists(folder.file(name))) << name;
        EXPECT_LE(fs::file_size(folder.file(name)), kMax) << name;
        EXPECT_EQ(fs::status(folder.file(name)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << name;
    }
    // The newest lines are in the file under the name: nothing went into a file renamed away.
    const std::string current = contentOf(path);
    EXPECT_NE(current.find("<end/>\n<second/>\n"), std::string::npos) << current.substr(current.size() - 64);
    EXPECT_FALSE(fs::exists(folder.file("recv.log.2")));

    // A file removed from under the logs is made anew.
    fs::remove(path);
    writeMessage(first, "<after removal/>\n", kPiece);
    EXPECT_EQ(contentOf(path), "<after removal/>\n");

    // Without a maximum (0) the file only grows.
    LogFolder other;
    {
        SoapMessageLog unbounded(other.file("send.log").string(), {}, 0);
        writeMessage(unbounded, std::string(4 * kMax, 'b'), kPiece);
    }
    EXPECT_EQ(fs::file_size(other.file("send.log")), 4 * kMax);
    EXPECT_FALSE(fs::exists(other.file("send.log.1")));
}

TEST(SoapMessageLogBound, LogsWritingAtOnceStayWithinTheBound)
{
    LogFolder folder;
    const fs::path path = folder.file("send.log");
    constexpr uint64_t kMax = 32 * 1024;
    constexpr size_t kPiece = 1000;
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w)
        writers.emplace_back(
            [&path, w]
            {
                SoapMessageLog log(path.string(), {}, kMax);
                for (int m = 0; m < 50; ++m)
                    writeMessage(log, std::string(kPiece - 1, static_cast<char>('a' + w)) + "\n", kPiece);
            });
    for (std::thread& writer : writers)
        writer.join();
    EXPECT_LE(fs::file_size(path), kMax);
    EXPECT_LE(fs::file_size(folder.file("send.log.1")), kMax);
    // Only whole writes: every line is one writer's.
    std::istringstream lines(contentOf(path));
    std::string line;
    while (std::getline(lines, line))
        EXPECT_EQ(line, std::string(kPiece - 1, line[0]));
}

} // namespace
