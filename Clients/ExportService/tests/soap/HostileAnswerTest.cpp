// Answers a session must not trust: one that never ends, a complete one over the size limit, a
// SOAP Fault with a huge message. A child process reads each, so that its peak memory shows what
// the session took in: no more than about the limit. The call fails (its caller tries again) and
// every error text made of the answer stays a few KiB, also where the job database stores it.
#include "LogLineCapture.h"
#include "SoapFixture.h"

#include "monitor/SQLiteDatabase.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>

namespace
{

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
// The limit of the children: small, so that an answer far over it is quick to send.
constexpr uint64_t kLimit = 1 * kMiB;
// What a hostile answer sends (the endless one: until the reader stops).
constexpr uint64_t kHugeBytes = 48 * kMiB;
// Peak memory a call may add in the child beyond the limit: buffers, TLS, the sanitizers' share.
constexpr long kAllowanceKb = 15 * 1024;

// The process's peak resident memory in kB (VmHWM), -1 when unknown.
long peakResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Run as a child process by HostileAnswers: one call against the answer the fake serves, after a
// sound call that brings TLS and the bindings into memory; prints the outcome in one line.
TEST(HostileAnswerChildMode, Call)
{
    const std::string port = environment("ZOR_SOAP_HOSTILE_PORT");
    if (port.empty())
        GTEST_SKIP() << "only run as a child of HostileAnswers";
    Zor::Vyr::SoapSessionSettings s;
    s.server = QStringLiteral("localhost");
    s.port = std::stoi(port);
    s.tls.caFile = environment("ZOR_SOAP_HOSTILE_CA");
    s.receiveTimeout = 30;
    s.sendTimeout = 30;
    s.transferTimeout = std::stoi(environment("ZOR_SOAP_HOSTILE_TRANSFER"));
    s.maxAnswerBytes = std::stoull(environment("ZOR_SOAP_HOSTILE_LIMIT"));
    Zor::Vyr::SoapSession soap(Zor::LogObject::getLogObject(Zor::String("WebService")),
                               Zor::String("WebService/child"));
    ASSERT_EQ(soap.setUp(s), 0);
    zor__getUserConfigurationResponse configuration;
    ASSERT_EQ(soap.getUserConfiguration(configuration), 0);

    const long before = peakResidentKb();
    zor__testWebServiceResponse response;
    const int status = soap.testWebService(response);
    const long after = peakResidentKb();
    const QString text = soap.soapErrorText(status);
    std::cout << "RESULT " << status << ' ' << before << ' ' << after << ' ' << text.size() << ' '
              << text.toStdString() << std::endl;
}

struct Outcome
{
    int status = 0;
    long peakBeforeKb = -1;
    long peakAfterKb = -1;
    long textLength = -1;
    // The error text, as the error rows show it.
    std::string text;
    std::string output;
};

class HostileAnswers : public ZorTest::SoapFixture
{
protected:
    // Runs the child against the fake's current scenario.
    Outcome callInChild(uint64_t limit, int transferTimeout = 120)
    {
        const std::string program = fs::read_symlink("/proc/self/exe").string();
        ::setenv("ZOR_SOAP_HOSTILE_PORT", std::to_string(fake.port()).c_str(), 1);
        ::setenv("ZOR_SOAP_HOSTILE_CA", fake.caFile().c_str(), 1);
        ::setenv("ZOR_SOAP_HOSTILE_LIMIT", std::to_string(limit).c_str(), 1);
        ::setenv("ZOR_SOAP_HOSTILE_TRANSFER", std::to_string(transferTimeout).c_str(), 1);
        Outcome outcome;
        const int exitStatus = ZorTest::runProgram({program, "--gtest_filter=HostileAnswerChildMode.Call"},
                                                   outcome.output, 600000);
        for (const char* name : {"ZOR_SOAP_HOSTILE_PORT", "ZOR_SOAP_HOSTILE_CA", "ZOR_SOAP_HOSTILE_LIMIT",
                                 "ZOR_SOAP_HOSTILE_TRANSFER"})
            ::unsetenv(name);
        EXPECT_EQ(exitStatus, 0) << outcome.output;
        const size_t at = outcome.output.find("RESULT ");
        if (at != std::string::npos)
        {
            std::istringstream line(outcome.output.substr(at + 7, outcome.output.find('\n', at) - at - 7));
            line >> outcome.status >> outcome.peakBeforeKb >> outcome.peakAfterKb >> outcome.textLength;
            std::getline(line >> std::ws, outcome.text);
        }
        return outcome;
    }
};

TEST_F(HostileAnswers, ReadNoMoreThanTheLimitAndFailTheCall)
{
    struct Case
    {
        const char* name;
        std::string answer;
    };
    const std::string bytes = std::to_string(kHugeBytes);
    const Case cases[] = {
        {"never-ending answer", R"({"kind": "endless"})"},
        {"complete answer over the limit", R"({"kind": "oversize", "bytes": )" + bytes + "}"},
        {"fault with a huge message", R"({"kind": "hugeFault", "bytes": )" + bytes + "}"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(
            fake.setScenario(R"({"operations": {"testWebService": {"hostileAnswer": )" + c.answer + "}}}"));
        const Outcome outcome = callInChild(kLimit);
        ASSERT_GT(outcome.peakBeforeKb, 0) << outcome.output;
        const long addedKb = outcome.peakAfterKb - outcome.peakBeforeKb;
        std::cout << c.name << ": peak RSS " << outcome.peakAfterKb << " kB, the call added " << addedKb
                  << " kB (limit " << kLimit / 1024 << " kB)" << std::endl;
        // A failed call whose text names the limit: the worker reports the conversation, with that
        // cause, to be tried again.
        EXPECT_EQ(outcome.status, SOAP_CLI_FAULT);
        EXPECT_EQ(outcome.text,
                  "Fault code: 'SOAP-ENV:Client'; Fault message: 'answer refused: answer too large: "
                  "more than 1048576 bytes (WebService/MaxAnswerSize)'");
        EXPECT_LT(addedKb, static_cast<long>(kLimit / 1024) + kAllowanceKb) << outcome.output;
        EXPECT_LE(outcome.textLength, Zor::Vyr::ErrorTextLimit);
    }
}

// gSOAP looks each attribute up among all distinct attribute names the answer has shown, which
// costs time that grows with their square (100,000 on one element: most of a minute of CPU). An
// answer past the bound is refused while it arrives, as a fault that says why; the session's next
// call works. Answers within the bound are read.
TEST_F(HostileAnswers, AnswerWithTooManyAttributesIsRefusedAtOnce)
{
    const QString refused =
        QStringLiteral("Fault code: 'SOAP-ENV:Client'; Fault message: 'answer refused: the "
                       "answer holds more than 256 different attribute names'");
    struct Case
    {
        const char* what;
        std::string answer;
        // The error text, empty when the answer is read.
        QString text;
    };
    const Case cases[] = {
        {"100,000 attributes on one element", R"({"kind": "attributes", "count": 100000})", refused},
        {"20,000 names, 50 on each element", R"({"kind": "attributes", "count": 20000, "perElement": 50})",
         refused},
        {"40,000 namespace prefixes, 50 on each element",
         R"({"kind": "attributes", "count": 40000, "perElement": 50, "prefix": "xmlns:p"})", refused},
        {"200 attributes on one element", R"({"kind": "attributes", "count": 200})", QString()},
        {"240 names, 60 on each element", R"({"kind": "attributes", "count": 240, "perElement": 60})",
         QString()},
    };
    auto settings = this->settings();
    // Bounds a session that would parse for minutes.
    settings.transferTimeout = 30;
    auto soap = session(settings);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(fake.setScenario(R"({"operations": {"searchConversations": {"hostileAnswer": )" +
                                     c.answer + "}}}"));
        zor__searchConversationsResponse response;
        timespec start{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &start);
        const int status = soap->searchConversations(soap->newSearchOptions(), response);
        timespec end{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &end);
        const double cpuSeconds =
            double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
        std::cout << c.what << ": " << cpuSeconds << " s CPU" << std::endl;
        if (c.text.isEmpty())
            EXPECT_EQ(status, 0) << soap->soapErrorText(status);
        else
        {
            EXPECT_EQ(status, SOAP_CLI_FAULT);
            EXPECT_EQ(soap->soapErrorText(status), c.text);
        }
        // Linear: far below a second even under the sanitizers.
        EXPECT_LT(cpuSeconds, 10.0);
    }
    ASSERT_TRUE(fake.setScenario(R"({"conversations": 5})"));
    zor__searchConversationsResponse response;
    const int status = soap->searchConversations(soap->newSearchOptions(), response);
    EXPECT_EQ(status, 0) << soap->soapErrorText(status);
}

TEST_F(HostileAnswers, HugeFaultWithinTheLimitIsCutWhereItIsLoggedAndStored)
{
    // 2 MiB of message: far below the default limit, far above what an error text may hold.
    constexpr int kMessageBytes = 2 * 1024 * 1024;
    ASSERT_TRUE(fake.setScenario(
        R"({"operations": {"testWebService": {"hostileAnswer": {"kind": "hugeFault", "bytes": )" +
        std::to_string(kMessageBytes) + "}}}}"));
    LogCapture log;
    auto soap = session();
    zor__testWebServiceResponse response;
    const int status = soap->testWebService(response);
    ASSERT_NE(status, 0);
    const QString text = soap->soapErrorText(status);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Fault code: 'SOAP-ENV:Server'; Fault message: 'xxxx")))
        << text.left(80);
    EXPECT_TRUE(text.contains(QStringLiteral(" bytes left out ...] "))) << text.left(80);
    EXPECT_TRUE(text.endsWith(QStringLiteral("xxxx'")));
    EXPECT_LE(text.size(), Zor::Vyr::ErrorTextLimit + 64);
    for (const QString& line : log.linesWith(QStringLiteral("testWebService failed")))
        EXPECT_LE(line.size(), Zor::Vyr::ErrorTextLimit + 256);

    // The job database keeps it as short, and keeps the end that the monitor appends. It lies in
    // the current directory.
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    {
        const QString previous = QDir::currentPath();
        QDir::setCurrent(work.path());
        const std::shared_ptr<void> restore(nullptr, [&previous](void*) { QDir::setCurrent(previous); });
        Zor::Vyr::SQLiteDatabase db(QStringLiteral("job"));
        ASSERT_TRUE(db.open());
        const QString message = QStringLiteral("Failed to search for conversation 'x': '%1'").arg(text);
        const QString description =
            QString(kMessageBytes, QLatin1Char('y')) + QStringLiteral("; try export again: yes");
        ASSERT_TRUE(db.insertErrorMessage(message, description));
        const Zor::Uuid id = Zor::Uuid::createUuid();
        ASSERT_TRUE(db.storeSearchResults({id}));
        ASSERT_TRUE(db.updateSearchResult(id, 1, description));
    }
    const std::string file = work.filePath(QStringLiteral("job.sqlite")).toStdString();
    std::cout << "job database after the huge fault: " << fs::file_size(file) << " bytes" << std::endl;
    EXPECT_LT(fs::file_size(file), 256u * 1024);
    // Read back by the sqlite3 program, as another reader of the file would.
    std::string stored;
    ASSERT_EQ(ZorTest::runProgram({"sqlite3", file,
                                   "SELECT length(ErrorMessage), length(ErrorDescription), "
                                   "substr(ErrorDescription, -23) FROM ErrorMessages; "
                                   "SELECT length(ErrorMessage) FROM SearchResult;"},
                                  stored),
              0)
        << stored;
    const QStringList lines = QString::fromStdString(stored).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << stored;
    const QStringList fields = lines[0].split(QLatin1Char('|'));
    ASSERT_EQ(fields.size(), 3) << stored;
    EXPECT_LE(fields[0].toInt(), Zor::Vyr::ErrorTextLimit);
    EXPECT_LE(fields[1].toInt(), Zor::Vyr::ErrorTextLimit);
    EXPECT_EQ(fields[2], QStringLiteral("; try export again: yes"));
    EXPECT_LE(lines[1].toInt(), Zor::Vyr::ErrorTextLimit);
}

} // namespace
