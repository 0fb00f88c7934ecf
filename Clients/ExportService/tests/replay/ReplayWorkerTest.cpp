// An export worker on the replay-server road with the replay client against the scripted replay
// server (and the fake recording system for the lookup): what the job's options make of the load
// command, and the download of the file the server names.

#include "ReplayPeer.h"
#include "WorkerFixture.h"

#include "ReplayServer/ReplayClient.h"
#include "download/FileDownloader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace WorkerTest;
using namespace ReplayTest;
using Zor::Vyr::ZorWebService;

namespace
{

QString fakeId(int index)
{
    return QString::fromStdString(ZorTest::fakeConversationId(index));
}

class ReplayWorker : public WorkerFixture
{
protected:
    void SetUp() override
    {
        WorkerFixture::SetUp();
        ZorWebService::setDownloaderFactory(Zor::Vyr::FileDownloader::factory(
            [this](const QString& name, const QString& defaultValue)
            { return m_config.getSetting(name, defaultValue).toString(); }));
    }

    // A job exporting wave files only through the peer, with the export format and further
    // export options; the web service, the download and the client trust both peers' authorities.
    void writeJob(const ReplayPeer& peer, const QString& exportFormat,
                  const std::vector<std::pair<QString, QString>>& options)
    {
        QFile bundle(m_dir.filePath(QStringLiteral("authorities.pem")));
        ASSERT_TRUE(bundle.open(QIODevice::WriteOnly | QIODevice::Truncate));
        for (const QString& path : {QString::fromStdString(fake().caFile()), peer.path("ca")})
        {
            QFile ca(path);
            ASSERT_TRUE(ca.open(QIODevice::ReadOnly)) << path.toStdString();
            bundle.write(ca.readAll());
        }
        bundle.close();

        JobSetup setup;
        setup.caFile = bundle.fileName();
        setup.exportFormat = exportFormat;
        setup.connection = {{QStringLiteral("UseReplayServer"), QStringLiteral("true")}};
        setup.jobOptions = {{QStringLiteral("ExportItem"), QStringLiteral("WaveOnly")}};
        setup.jobOptions.insert(setup.jobOptions.end(), options.begin(), options.end());
        writeConfig(setup);

        Zor::Vyr::ReplayClientOptions clientOptions = peer.options();
        clientOptions.caFile = bundle.fileName();
        ZorWebService::setReplayClientFactory(
            [clientOptions](const Zor::Vyr::ReplayClientSettings& settings,
                            ZorWebService::ReplayResultCallback callback) -> QObject*
            {
                Zor::Vyr::ReplayClientOptions o = clientOptions;
                o.licenseId = settings.licenseId;
                auto* client = new Zor::Vyr::ReplayClient(o, std::move(callback));
                client->init();
                return client;
            });
    }
};

} // namespace

// The job's Compression as the load command's audio format: a job without it, or with a text
// that names no compression, exports PCM16 as the web-service road does; an ExportFormat that
// names no format is refused there as on the web-service road.
TEST_F(ReplayWorker, JobOptionsMakeTheLoadCommand)
{
    START_PEER(peer, loadScenario({"ok"}));
    struct Case
    {
        const char* name;
        QString exportFormat;
        std::vector<std::pair<QString, QString>> options;
        // Empty: no load command.
        QString audioFormat;
    };
    const Case cases[] = {
        {"no compression", QStringLiteral("Wave"), {}, QStringLiteral("pcm")},
        {"compression that is no key",
         QStringLiteral("Wave"),
         {{QStringLiteral("Compression"), QStringLiteral("Opus")}},
         QStringLiteral("pcm")},
        {"mu-law",
         QStringLiteral("Wave"),
         {{QStringLiteral("Compression"), QStringLiteral("MLAW")}},
         QStringLiteral("mulaw")},
        {"export format that is no key", QStringLiteral("Ogg"), {}, QString()},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        writeJob(peer, c.exportFormat, c.options);
        const QString id = fakeId(index++);
        const qsizetype loadsBefore = peer.events("message").size();
        m_recorder.results.clear();
        auto worker =
            makeWorker(ZorWebService::ExportMode, 0, 0, {Zor::Uuid(Zor::String(id.toUtf8().constData()))});
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.results.size(), 1u);
        const Zor::Vyr::APIExportResult& result = m_recorder.results.front();

        QList<QJsonObject> loads;
        const QList<QJsonObject> messages = peer.events("message");
        for (qsizetype i = loadsBefore; i < messages.size(); ++i)
        {
            const QJsonObject json = messages[i].value("json").toObject();
            if (json.value("header").toObject().value("messageType").toString() == "LoadConversationCommand")
                loads << json.value("message").toObject();
        }
        if (c.audioFormat.isEmpty())
        {
            EXPECT_TRUE(loads.isEmpty());
            EXPECT_FALSE(result.succeeded);
            EXPECT_FALSE(result.tryAgain);
            EXPECT_EQ(
                result.errors.value(0),
                QStringLiteral("Failed to export conversation '%1': 'no valid videoRecordingId").arg(id));
            continue;
        }
        ASSERT_EQ(loads.size(), 1);
        EXPECT_EQ(loads[0].value("audioFormat").toString(), c.audioFormat);
        EXPECT_EQ(loads[0].value("conversationIds").toArray(), QJsonArray{id});
        EXPECT_TRUE(result.succeeded) << result.errors.join(QLatin1Char('|')).toStdString();
        // The file the replay server named, fetched from it under the conversation's name.
        QFile file(m_dir.filePath(QStringLiteral("export/") + id + QStringLiteral(".zip")));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().startsWith("replay-file:"));
    }
}

// The replay server's file goes through the same check as the web service's package: a login page
// is never saved, a file it names as a wave must be one; neither gets a time to live, and the
// conversation is exported once the server answers with its file.
TEST_F(ReplayWorker, DownloadThatIsNoPackageIsTriedAgainWithoutTimeToLive)
{
    const QString paged = fakeId(0);
    const QString named = fakeId(1);
    QJsonObject fileNames;
    fileNames.insert(named, named + QStringLiteral(".wav"));
    START_PEER(peer,
               loadScenario({"ok"}, QJsonObject{{QStringLiteral("download"),
                                                 QJsonArray{QStringLiteral("page"), QStringLiteral("file")}},
                                                {QStringLiteral("fileNames"), fileNames}}));
    writeJob(peer, QStringLiteral("Wave"),
             {{QStringLiteral("DeleteRecordingsItem"), QStringLiteral("0;0;1;0;0")}});
    struct Case
    {
        QString id;
        // The end of the report's message.
        QString cause;
    };
    const Case cases[] = {
        {paged, QStringLiteral("failed: the answer is a web page (text/html), not a package")},
        {named,
         QStringLiteral("failed: the answer (application/octet-stream) is not a WAV file, the format asked "
                        "for: it does not begin with RIFF, RF64 or BW64 ...WAVE")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.id.toStdString());
        m_recorder.results.clear();
        auto worker =
            makeWorker(ZorWebService::ExportMode, 0, 0, {Zor::Uuid(Zor::String(c.id.toUtf8().constData()))});
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.results.size(), 1u);
        const Zor::Vyr::APIExportResult& result = m_recorder.results.front();
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.tryAgain);
        EXPECT_TRUE(result.errors.value(0).endsWith(c.cause)) << result.errors.value(0).toStdString();
        EXPECT_TRUE(
            QDir(m_dir.filePath(QStringLiteral("export"))).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
    EXPECT_TRUE(requestsOf("setTTLforConversation").empty());

    m_recorder.results.clear();
    auto worker =
        makeWorker(ZorWebService::ExportMode, 0, 0, {Zor::Uuid(Zor::String(paged.toUtf8().constData()))});
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.results.size(), 1u);
    EXPECT_TRUE(m_recorder.results.front().succeeded)
        << m_recorder.results.front().errors.join('|').toStdString();
    EXPECT_TRUE(
        QFileInfo::exists(m_dir.filePath(QStringLiteral("export/") + paged + QStringLiteral(".zip"))));
    EXPECT_EQ(requestsOf("setTTLforConversation").size(), 1u);
}
