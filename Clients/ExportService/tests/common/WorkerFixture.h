#pragma once

// Export workers against the fake recording system: a job configuration written for the test, a
// receiver that records what a worker reports (as the search monitor would receive it), and the
// XPath helper that reads the requests the fake captured.

#include "../soap/SoapTestPeers.h"
#include "TestSupport.h"

#include "config/JobConfiguration.h"
#include "worker/ZorWebService.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace WorkerTest
{

inline const QString kJobId = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");

// One search criterion as the configuration file holds it.
struct Criterion
{
    QString field;
    int operatorIndex;
    QString operatorName;
    QString values; // comma-separated
};

// What the test's Config.xml holds.
struct JobSetup
{
    QString exportFormat = QStringLiteral("Wave");
    bool exportChat = false;
    bool exportSms = false;
    std::vector<Criterion> criteria;
    // Further attributes of the global Connection element (name, value).
    std::vector<std::pair<QString, QString>> connection;
    // A port other than the fake's (0: the fake's).
    int port = 0;
    // Another CA file than the fake's (empty: the fake's).
    QString caFile;
    // Further attributes of the job's ExportOptions element (name, value).
    std::vector<std::pair<QString, QString>> jobOptions;
    // The job's destination and the attributes of its Connection element (name, value).
    QString driveType = QStringLiteral("Local");
    // The export folder (empty: the folder "export" of the test's folder).
    QString exportPath;
    std::vector<std::pair<QString, QString>> jobConnection;
};

// What a worker reported, in order.
class Recorder : public QObject
{
public:
    struct SearchResult
    {
        QList<Zor::Uuid> ids;
        QStringList errors;
    };

    void attach(Zor::Vyr::ZorWebService* worker)
    {
        using W = Zor::Vyr::ZorWebService;
        connect(worker, &W::searchResultReceived, this,
                [this, worker](QList<Zor::Uuid> ids, QStringList errors)
                {
                    searchResults.push_back({ids, errors});
                    // As the search monitor does once it has stored the page.
                    worker->setWorkFinished();
                });
        connect(worker, &W::searchCountReceived, this, [this](int count) { counts.push_back(count); });
        connect(worker, &W::conversationProcessed, this,
                [this](Zor::Vyr::APIExportResult result) { results.push_back(result); });
        connect(worker, &W::finishedProcessing, this, [this] { ++finishedProcessing; });
        connect(worker, &W::errorOccured, this, [this](QString error) { errors.push_back(error); });
        connect(worker, &W::connectionStatus, this,
                [this](bool connected) { connection.push_back(connected); });
        connect(worker, &W::userConfigReceived, this,
                [this](QString session, QString licence) {
                    userConfigs.push_back({session, licence});
                });
    }

    std::vector<SearchResult> searchResults;
    std::vector<int> counts;
    std::vector<Zor::Vyr::APIExportResult> results;
    int finishedProcessing = 0;
    QStringList errors;
    std::vector<bool> connection;
    std::vector<std::pair<QString, QString>> userConfigs;
};

class WorkerFixture : public ::testing::Test
{
protected:
    // The scenario the fake starts with.
    static std::string initialScenario() { return R"({"conversations": 5})"; }

    static void SetUpTestSuite()
    {
        Zor::Vyr::registerWorkerMetaTypes();
        s_fake = new ZorTest::FakeRecordingSystem();
        std::string error;
        s_fakeError = s_fake->start(initialScenario(), error) ? std::string() : error;
    }
    static void TearDownTestSuite()
    {
        delete s_fake;
        s_fake = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_fakeError.empty()) << s_fakeError;
        ASSERT_TRUE(s_fake->setScenario(initialScenario()));
        s_fake->clearRequests();
        ASSERT_TRUE(m_dir.isValid());
        m_config.setConfigurationFileProvider([this]
                                              { return m_dir.filePath(QStringLiteral("Config.xml")); });
        m_config.setSideFileKeyFileProvider([] { return QString(); });
        m_config.setWorkingDirectory(m_dir.path());
        m_config.setLockTimeout(5000);
        Zor::Vyr::ZorWebService::useConfiguration(&m_config);
    }
    void TearDown() override
    {
        Zor::Vyr::ZorWebService::useConfiguration(nullptr);
        Zor::Vyr::ZorWebService::setReplayClientFactory({});
        Zor::Vyr::ZorWebService::setDownloaderFactory({});
    }

    static ZorTest::FakeRecordingSystem& fake() { return *s_fake; }

    static QString attribute(const QString& value) { return value.toHtmlEscaped(); }

    // Writes Config.xml for the job and reads it.
    void writeConfig(const JobSetup& setup)
    {
        QString connection =
            QStringLiteral(R"(Server="localhost" Port="%1" Username="alice" TlsCaFile="%2" )"
                           R"(ReceiveTimeout="30" SendTimeout="30" ProcessingListSize="50")")
                .arg(setup.port ? setup.port : fake().port())
                .arg(attribute(setup.caFile.isEmpty() ? QString::fromStdString(fake().caFile())
                                                      : setup.caFile));
        for (const auto& [name, value] : setup.connection)
            connection += QStringLiteral(" %1=\"%2\"").arg(name, attribute(value));
        QString jobOptions;
        for (const auto& [name, value] : setup.jobOptions)
            jobOptions += QStringLiteral(" %1=\"%2\"").arg(name, attribute(value));
        QString jobConnection;
        for (const auto& [name, value] : setup.jobConnection)
            jobConnection += QStringLiteral(" %1=\"%2\"").arg(name, attribute(value));
        QString items;
        for (const Criterion& c : setup.criteria)
            items +=
                QStringLiteral(R"(<SearchItem Field="%1" OperatorIndex="%2" OperatorName="%3" Values="%4"/>)")
                    .arg(attribute(c.field))
                    .arg(c.operatorIndex)
                    .arg(attribute(c.operatorName), attribute(c.values));
        const QString xml =
            QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <ExportOptions DateTimeFormat="yyyy-MM-dd HH:mm:ss"/>
  <Connection %1/>
  <Jobs>
    <Job JobName="Worker test" JobID="%2" Status="Activate" DriveType="%9">
      <ExportOptions ExportPath="%3" ExportFormat="%4" ExportChat="%5" ExportSMS="%6" ScheduleOccur="Immediately"%8/>
      <Connection%10/>
      <SearchItems>%7</SearchItems>
    </Job>
  </Jobs>
</Configuration>
)")
                .arg(connection, kJobId,
                     attribute(setup.exportPath.isEmpty() ? m_dir.filePath(QStringLiteral("export"))
                                                          : setup.exportPath),
                     attribute(setup.exportFormat),
                     setup.exportChat ? QStringLiteral("true") : QStringLiteral("false"),
                     setup.exportSms ? QStringLiteral("true") : QStringLiteral("false"), items, jobOptions,
                     attribute(setup.driveType), jobConnection);
        QFile file(m_dir.filePath(QStringLiteral("Config.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(xml.toUtf8());
        file.close();
        ASSERT_TRUE(m_config.readConfiguration());
    }

    std::unique_ptr<Zor::Vyr::ZorWebService> makeWorker(int mode, int count = 0, int offset = 0,
                                                        QList<Zor::Uuid> ids = {})
    {
        auto worker = std::make_unique<Zor::Vyr::ZorWebService>(kJobId, mode, count, offset, ids, &m_stop);
        m_recorder.attach(worker.get());
        return worker;
    }

    // Starts the worker and waits (delivering its signals) until its thread has ended; false
    // when it did not end within the time.
    bool runToEnd(Zor::Vyr::ZorWebService& worker, int timeoutMs = 60000)
    {
        worker.start();
        return waitForEnd(worker, timeoutMs);
    }
    bool waitForEnd(Zor::Vyr::ZorWebService& worker, int timeoutMs = 60000)
    {
        // In a running loop, as the search monitor's thread runs the worker's later steps (calls
        // that read their answer later take that road).
        if (!worker.isFinished())
        {
            QEventLoop loop;
            QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            if (!worker.isFinished())
                loop.exec();
        }
        const bool ended = worker.isFinished();
        // Signals queued before the end.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        if (!ended)
        {
            // A hung worker must not take the test program with it.
            m_stop.store(true);
            worker.setWorkFinished();
            worker.wait(10000);
        }
        return ended;
    }

    // The requests of the operation the fake received.
    static std::vector<ZorTest::CapturedRequest> requestsOf(const std::string& operation)
    {
        std::vector<ZorTest::CapturedRequest> found;
        for (const ZorTest::CapturedRequest& request : fake().requests())
            if (request.operation == operation)
                found.push_back(request);
        return found;
    }

    // Evaluates XPath 1.0 expressions on an XML file (python3 with lxml, independent of gSOAP);
    // each result as one text, several items joined by "|".
    static std::vector<std::string> xpath(const std::filesystem::path& file,
                                          const std::vector<std::string>& expressions)
    {
        std::vector<std::string> argv{ZorTest::systemPython(),
                                      std::string(ZOR_SOURCE_DIR) +
                                          "/Clients/ExportService/tests/search/xpath_batch.py",
                                      file.string()};
        argv.insert(argv.end(), expressions.begin(), expressions.end());
        std::string output;
        const int status = ZorTest::runProgram(argv, output);
        EXPECT_EQ(status, 0) << output;
        std::vector<std::string> results;
        size_t start = 0;
        // One result a line, in order.
        while (start < output.size() && results.size() < expressions.size())
        {
            size_t end = output.find('\n', start);
            if (end == std::string::npos)
                end = output.size();
            results.push_back(output.substr(start, end - start));
            start = end + 1;
        }
        results.resize(expressions.size());
        return results;
    }

    QTemporaryDir m_dir;
    Zor::Vyr::JobConfiguration m_config;
    std::atomic<bool> m_stop{false};
    Recorder m_recorder;

    static inline ZorTest::FakeRecordingSystem* s_fake = nullptr;
    static inline std::string s_fakeError;
};

} // namespace WorkerTest
