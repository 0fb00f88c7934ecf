// The package downloader against a real HTTPS server on loopback.
#include "../../../../Framework/Core/tests/common/CapturedLog.h"
#include "PackageServer.h"
#include "TestSupport.h"
#include "download/DownloadFile.h"
#include "download/FileDownloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <optional>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <tuple>

using Zor::Vyr::DLResult;
using Zor::Vyr::FileDownloader;

namespace
{

class DownloaderTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_server = new FerrowTest::PackageServer;
        QString error;
        s_started = s_server->start(error);
        s_startError = error;
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(s_started) << s_startError.toStdString();
        ASSERT_TRUE(m_dir.isValid());
        m_settings[QStringLiteral("Connection/TlsCaFile")] = s_server->caFile();
    }
    // A reply ended twice (failed, then aborted) makes Qt complain in the service's log.
    void TearDown() override
    {
        for (const QString& line : m_qtMessages.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("must only be called once"))) << line.toStdString();
    }

    Zor::Vyr::FileDownloaderSettings::Lookup lookup()
    {
        return [this](const QString& name, const QString& defaultValue)
        { return m_settings.value(name, defaultValue); };
    }
    // The service INI file's settings.
    Zor::Vyr::FileDownloaderSettings::Lookup serviceLookup()
    {
        return [this](const QString& name, const QString& defaultValue)
        { return m_serviceSettings.value(name, defaultValue); };
    }

    // Runs one download in this thread and waits for its one result (failure bound 120 s).
    DLResult download(const QString& path, const QString& name = QStringLiteral("X"),
                      const QString& host = QStringLiteral("127.0.0.1"), const QString& format = QString())
    {
        std::optional<DLResult> result;
        int calls = 0;
        QEventLoop loop;
        {
            FileDownloader downloader(
                [&](const DLResult& r)
                {
                    result = r;
                    ++calls;
                    loop.quit();
                },
                lookup(), serviceLookup());
            m_arrivals.clear();
            QObject::connect(&downloader, &FileDownloader::packageArriving, &loop,
                             [&](const QString& fileName)
                             {
                                 EXPECT_FALSE(result) << "the package's arrival told after its result";
                                 m_arrivals.append(fileName);
                             });
            QTimer::singleShot(120000, &loop, &QEventLoop::quit);
            downloader.startDownload(QUrl(s_server->url(path, host)), m_dir.filePath(name), format);
            if (!result)
                loop.exec();
            // Late events of the reply must not call back a second time.
            QCoreApplication::processEvents();
        }
        EXPECT_EQ(calls, 1);
        return result.value_or(DLResult{false, QString(), false, QStringLiteral("no result in time")});
    }

    QByteArray contents(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(m_dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The names in the folder: a download leaves no temporary file behind.
    QStringList entries() const
    {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    }

    static FerrowTest::PackageServer* s_server;
    static bool s_started;
    static QString s_startError;
    FerrowTest::QtMessageCapture m_qtMessages;
    QTemporaryDir m_dir;
    QMap<QString, QString> m_settings;
    QMap<QString, QString> m_serviceSettings;
    // The files whose package began to arrive in the last download.
    QStringList m_arrivals;
};

FerrowTest::PackageServer* DownloaderTest::s_server = nullptr;
bool DownloaderTest::s_started = false;
QString DownloaderTest::s_startError;

TEST(DownloaderTargetName, SuffixComesFromTheFileItemOrThePath)
{
    struct Case
    {
        const char* url;
        const char* expected;
    } cases[] = {
        {"https://h/download?sessionId=1&file=abc.wav", "/out/X.wav"},
        {"https://h/export/package.mp3", "/out/X.mp3"},
        {"https://h/export/p%61ckage.tar.gz", "/out/X.gz"},
        // No suffix: no bare dot either.
        {"https://h/download?sessionId=1", "/out/X"},
        // A name from the server cannot lead out of the folder; its safe part gives the suffix.
        {"https://h/download?file=..%2F..%2Fetc%2Fpasswd.sh", "/out/X.sh"},
        {"https://h/download?file=a.wav%2F..", "/out/X.wav"},
        {"https://h/download?file=a.w%2Fav", "/out/X"},
        {"https://h/download?file=a.w..%2F..%2F", "/out/X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileDownloader::targetName(QUrl(QString::fromLatin1(c.url)), QStringLiteral("/out/X")),
                  QString::fromLatin1(c.expected))
            << c.url;
}

TEST_F(DownloaderTest, NewPackageIsWrittenWholeGroupSharedAndLogged)
{
    FerrowTest::LogCapture log;
    const qint64 size = 3 * 1024 * 1024 + 17;
    const DLResult result = download(QStringLiteral("/pkg/dl?size=%1&file=abc.wav").arg(size));
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_FALSE(result.fileExisted);
    EXPECT_EQ(result.fileName, m_dir.filePath(QStringLiteral("X.wav")));
    EXPECT_TRUE(result.error.isEmpty());
    EXPECT_TRUE(contents(QStringLiteral("X.wav")) == FerrowTest::packageBytes(size));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("X.wav")});
    const QFileDevice::Permissions permissions = QFileInfo(result.fileName).permissions();
    EXPECT_FALSE(permissions & (QFileDevice::ReadOther | QFileDevice::WriteOther));
    EXPECT_TRUE(permissions & QFileDevice::ReadGroup);
    EXPECT_EQ(log.linesWith(QStringLiteral("succeeded (saved to ") + result.fileName).size(), 1);
    // The server answers a package only to a request with "Client-Type: ZorFerrow".
    EXPECT_TRUE(s_server->log().contains(
        QStringLiteral("/pkg/dl?size=%1&file=abc.wav HTTP/1.1 ZorFerrow").arg(size)));
}

// The start of a package's body is told once (the worker sends its next lookup then); a failed
// answer or a refused redirect tells nothing.
TEST_F(DownloaderTest, ArrivalOfThePackageIsToldOnceBeforeItsResult)
{
    EXPECT_TRUE(download(QStringLiteral("/pkg/x?size=300000&file=a.wav")).succeeded);
    EXPECT_EQ(m_arrivals, QStringList{m_dir.filePath(QStringLiteral("X.wav"))});

    EXPECT_FALSE(download(QStringLiteral("/nothing/x?file=a.wav")).succeeded);
    EXPECT_TRUE(m_arrivals.isEmpty());

    const QString elsewhere = QStringLiteral("https://localhost:%1/pkg/x?size=777").arg(s_server->port());
    EXPECT_FALSE(download(QStringLiteral("/redirect/x?file=r.wav&to=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(elsewhere)))
                     .succeeded);
    EXPECT_TRUE(m_arrivals.isEmpty());
}

TEST_F(DownloaderTest, ExistingTargetIsReplacedAndReported)
{
    write(QStringLiteral("X.mp3"), QByteArray(5000, 'o'));
    const DLResult result = download(QStringLiteral("/pkg/x?size=1000&file=package.mp3"));
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_TRUE(result.fileExisted);
    EXPECT_TRUE(contents(QStringLiteral("X.mp3")) == FerrowTest::packageBytes(1000));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("X.mp3")});
}

TEST_F(DownloaderTest, LeftoversOfKilledDownloadsAreRemovedAndNothingElse)
{
    // What a download killed with its process leaves, and files that only look alike.
    const QString leftover = QStringLiteral(".zor-download-0123456789abcdef.part");
    const QStringList kept{QStringLiteral("zor-download-0123456789abcdef.part"),
                           QStringLiteral(".zor-download-0123.part"), QStringLiteral("Y.wav.AbCdEf"),
                           QStringLiteral(".zor-download-0123456789abcdef.part.xml")};
    write(leftover, QByteArray(100, 'x'));
    for (const QString& name : kept)
        write(name, QByteArray(10, 'k'));
    // A download in work (its file open and locked) is no leftover.
    Zor::Vyr::DownloadFile running(m_dir.filePath(QStringLiteral("Z.wav")));
    QString error;
    ASSERT_TRUE(running.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
        << error.toStdString();
    ASSERT_TRUE(Zor::Vyr::DownloadFile::isTemporaryName(QFileInfo(running.temporaryPath()).fileName()));
    // One in another folder is not this folder's business.
    QTemporaryDir other;
    const QString elsewhere = QDir(other.path()).filePath(leftover);
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));

    const DLResult result = download(QStringLiteral("/pkg/x?size=1000&file=package.wav"));
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    QStringList expected = kept;
    expected << QStringLiteral("X.wav") << QFileInfo(running.temporaryPath()).fileName();
    expected.sort();
    QStringList names = entries();
    names.sort();
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    const QString runningPath = running.temporaryPath();
    running.discard();
    EXPECT_FALSE(QFileInfo::exists(runningPath));

    // The folder is listed once per process: the next batch's downloader does not list it again
    // (a folder of many files takes long to list), so a file made since then stays.
    write(leftover, QByteArray(100, 'x'));
    const DLResult again = download(QStringLiteral("/pkg/x?size=1000&file=package.wav"), QStringLiteral("W"));
    ASSERT_TRUE(again.succeeded) << again.error.toStdString();
    EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(leftover)));
}

TEST_F(DownloaderTest, LeftoversInUntouchedDateFoldersAreRemovedOnceWithoutFollowingLinks)
{
    // Downloads killed in date folders that no later download writes into.
    const QString leftover = QStringLiteral(".zor-download-0123456789abcdef.part");
    const QStringList removed{QStringLiteral("2020/01/01/") + leftover, QStringLiteral("2021/") + leftover};
    const QStringList kept{QStringLiteral("2020/01/01/Y.wav"),
                           QStringLiteral("2020/01/01/.zor-download-0123.part")};
    for (const QString& name : removed + kept)
    {
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QFileInfo(m_dir.filePath(name)).path()));
        write(name, QByteArray(10, 'x'));
    }
    // One in a folder that a link inside points to is not this folder's business.
    QTemporaryDir other;
    const QString elsewhere = QDir(other.path()).filePath(leftover);
    ASSERT_TRUE(QFile(elsewhere).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QFile::link(other.path(), m_dir.filePath(QStringLiteral("2020/linked"))));
    // A download in work (its file open and locked) is no leftover.
    Zor::Vyr::DownloadFile running(m_dir.filePath(QStringLiteral("2022/Z.wav")));
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("2022")));
    QString error;
    ASSERT_TRUE(running.open(QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
        << error.toStdString();

    EXPECT_EQ(Zor::Vyr::DownloadFile::removeLeftoversOnce(m_dir.path()), 2);
    for (const QString& name : removed)
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(name))) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_TRUE(QFileInfo::exists(m_dir.filePath(name))) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    EXPECT_TRUE(QFileInfo::exists(running.temporaryPath()));

    // Once per process and folder: the next worker of the job does not walk it again.
    write(QStringLiteral("2021/") + leftover, QByteArray(10, 'x'));
    EXPECT_EQ(Zor::Vyr::DownloadFile::removeLeftoversOnce(m_dir.path() + QStringLiteral("/")), 0);
    running.discard();
}

TEST_F(DownloaderTest, SlowServerWithinTheTimeLimitsSucceeds)
{
    // Longer in all than the idle limit, each piece a tenth of it apart: the limit counts from the
    // last data, not from the start.
    m_settings[QStringLiteral("ExportOptions/DownloadIdleTimeout")] = QStringLiteral("5");
    const DLResult result = download(QStringLiteral("/slow/x?size=40000&chunks=14&delay=500&file=a.wav"));
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_TRUE(contents(QStringLiteral("X.wav")) == FerrowTest::packageBytes(40000));
}

TEST_F(DownloaderTest, RedirectsAreFollowedOnlyToTheSameOrTheConfiguredHost)
{
    const auto redirectTo = [&](const QString& host)
    {
        const QString target = QStringLiteral("https://%1:%2/pkg/x?size=777").arg(host).arg(s_server->port());
        return QStringLiteral("/redirect/x?file=r.wav&to=") +
               QString::fromLatin1(QUrl::toPercentEncoding(target));
    };
    // The same host.
    DLResult result = download(redirectTo(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_TRUE(contents(QStringLiteral("X.wav")) == FerrowTest::packageBytes(777));

    // Refused: the failure says where the redirect led (without its path and query) and why it
    // was not followed; the old file stays.
    const QString port = QString::number(s_server->port());
    const QString elsewhere = QStringLiteral("https://user:pw@localhost:%1/pkg/x?sessionId=s3cr3t").arg(port);
    const QString plain = QStringLiteral("http://127.0.0.1:%1/pkg/x?size=777").arg(port);
    struct Refusal
    {
        const char* what;
        QString path;
        QString error;
    };
    const auto encoded = [](const QString& text)
    { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    const Refusal refusals[] = {
        {"another host (the same machine under another name)",
         QStringLiteral("/redirect/x?file=r.wav&to=") + encoded(elsewhere),
         QStringLiteral("https://localhost:%1 (HTTP status 302); not followed: only the download URL's host "
                        "127.0.0.1 is followed (Connection/Server is not set)")
             .arg(port)},
        {"from HTTPS to plain HTTP", QStringLiteral("/redirect/x?file=r.wav&code=307&to=") + encoded(plain),
         QStringLiteral("http://127.0.0.1:%1 (HTTP status 307); not followed: a download over HTTPS is not "
                        "redirected to http")
             .arg(port)},
        {"to a proxy", QStringLiteral("/redirect/x?file=r.wav&code=305&to=") + encoded(elsewhere),
         QStringLiteral("the proxy https://localhost:%1 (HTTP status 305); not followed: a proxy is never "
                        "taken from a server's answer")
             .arg(port)},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.what);
        result = download(refusal.path);
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.error,
                  QStringLiteral("Request of %1 was redirected to %2")
                      .arg(QUrl(s_server->url(refusal.path)).toString(QUrl::FullyEncoded), refusal.error));
        EXPECT_TRUE(contents(QStringLiteral("X.wav")) == FerrowTest::packageBytes(777));
    }

    // ... unless it is the recording system's host.
    m_settings[QStringLiteral("Connection/Server")] = QStringLiteral("localhost");
    result = download(redirectTo(QStringLiteral("localhost")));
    EXPECT_TRUE(result.succeeded) << result.error.toStdString();
    m_settings[QStringLiteral("Connection/Server")] = QStringLiteral("rec.example.test");
    result = download(refusals[0].path);
    EXPECT_TRUE(result.error.endsWith(QStringLiteral(
        "not followed: only the download URL's host 127.0.0.1 and Connection/Server rec.example.test are "
        "followed")))
        << result.error.toStdString();
}

// Every failure keeps a file of an earlier export as it was and leaves no temporary file.
TEST_F(DownloaderTest, FailuresKeepTheEarlierFile)
{
    struct Case
    {
        const char* what;
        QString path;
        QMap<QString, QString> settings;
        QString errorStart;
    };
    const QString old = QStringLiteral("earlier export");
    const std::vector<Case> cases = {
        {"404", QStringLiteral("/nothing/x?sessionId=s3cr3t&file=a.wav"), {}, QStringLiteral("Download of ")},
        {"cut short against Content-Length",
         QStringLiteral("/short/x?size=300000&send=100000&sessionId=s3cr3t&file=a.wav"),
         {},
         QStringLiteral("Download of ")},
        {"reply time-out",
         QStringLiteral("/stall/x?size=300000&send=1000&file=a.wav"),
         {{QStringLiteral("ExportOptions/DownloadReplyTimeout"), QStringLiteral("1")}},
         QStringLiteral("Download of ")},
        {"idle time-out",
         QStringLiteral("/stall/x?size=300000&send=1000&file=a.wav"),
         {{QStringLiteral("ExportOptions/DownloadIdleTimeout"), QStringLiteral("1")}},
         QStringLiteral("Download of ")},
        {"untrusted server certificate",
         QStringLiteral("/pkg/x?size=100&file=a.wav"),
         {{QStringLiteral("Connection/TlsCaFile"), QString()}},
         QStringLiteral("Download of ")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_settings[QStringLiteral("Connection/TlsCaFile")] = s_server->caFile();
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
            m_settings[it.key()] = it.value();
        write(QStringLiteral("X.wav"), old.toUtf8());
        const DLResult result = download(c.path);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.fileExisted);
        EXPECT_EQ(result.fileName, m_dir.filePath(QStringLiteral("X.wav")));
        // The session value of the URL never reaches the message (nor the log).
        const QString shown = QUrl(s_server->url(c.path))
                                  .toString(QUrl::FullyEncoded)
                                  .replace(QStringLiteral("s3cr3t"), QStringLiteral("***"));
        EXPECT_TRUE(result.error.startsWith(c.errorStart + shown + QStringLiteral(" failed: ")))
            << result.error.toStdString();
        EXPECT_FALSE(result.error.contains(QStringLiteral("s3cr3t"))) << result.error.toStdString();
        EXPECT_EQ(contents(QStringLiteral("X.wav")), old.toUtf8());
        EXPECT_EQ(entries(), QStringList{QStringLiteral("X.wav")});
        for (auto it = c.settings.begin(); it != c.settings.end(); ++it)
            m_settings.remove(it.key());
    }
}

// Only a 2xx answer with a body, of the announced length where one was announced, that is no web
// page and begins as the format asked for, is a package; any other ends as a failure that names
// its status or cause, and an earlier file stays.
TEST_F(DownloaderTest, AnswersWithoutAWholePackageFailWithTheirCause)
{
    m_serviceSettings[QStringLiteral("FileDownloader/MaxPackageSize")] = QStringLiteral("2");
    struct Case
    {
        const char* what;
        QString path;
        // What follows "failed: ", a pattern; BASE stands for the server's "https://host:port".
        const char* cause;
        // The format asked for.
        QString format = QString();
    };
    const QString page = QString::fromLatin1(
        QUrl::toPercentEncoding(QStringLiteral("<!DOCTYPE html><html><head><title>Session expired</title>"
                                               "</head><body>Please log in again.</body></html>")));
    const QString wav = QStringLiteral("wav");
    const Case cases[] = {
        {"200 with length 0", QStringLiteral("/empty/x?file=a.wav"),
         "HTTP status 200 with an empty body: no package"},
        {"204", QStringLiteral("/nocontent/x?file=a.wav"), "HTTP status 204 with an empty body: no package"},
        {"200 without length or body", QStringLiteral("/unannounced/x?file=a.wav"),
         "HTTP status 200 with an empty body: no package"},
        // The redirects are named, not a status that no answer had; their target without its query.
        {"redirect loop", QStringLiteral("/loop/x?file=a.wav"),
         "too many redirects: 6 redirect answers of HTTP status 302, the last to BASE/loop/x"},
        {"300", QStringLiteral("/status/x?code=300&size=6&send=6&file=a.wav"),
         "HTTP status 300 Multiple Choices"},
        {"304", QStringLiteral("/status/x?code=304&file=a.wav"), "HTTP status 304 Not Modified"},
        // A login page or a proxy's error page answered as if it were the package.
        {"200 text/html", QStringLiteral("/body/x?file=a.wav&type=text/html;%20charset=UTF-8&text=") + page,
         "the answer is a web page \\(text/html\\), not a package", wav},
        {"page without a type, after blank lines",
         QStringLiteral("/body/x?file=a.wav&text=%0D%0A%20%20%0A") +
             page.mid(page.indexOf(QLatin1String("%3Chtml"))),
         "the answer is a web page \\(it begins with <html\\), not a package", wav},
        {"page where any package would do", QStringLiteral("/body/x?file=a.zip&type=text/html&text=") + page,
         "the answer is a web page \\(text/html\\), not a package"},
        // Past the first block (written while the rest arrives), and short.
        {"bytes that are no wave", QStringLiteral("/pkg/x?size=300000&file=a.wav"),
         "the answer \\(application/octet-stream\\) is not a WAV file, the format asked for: it does not "
         "begin with RIFF, RF64 or BW64 \\.\\.\\.WAVE",
         wav},
        {"text that is no MP4", QStringLiteral("/body/x?file=a.mp4&text=package"),
         "the answer is not an MP4 file, the format asked for: it does not begin with an ftyp, free, skip, "
         "wide, moov or mdat box",
         QStringLiteral("mp4")},
        // Compressed on the way: the bytes are not the package, however its start looks.
        {"wave sent with gzip",
         QStringLiteral("/body/x?file=a.wav&encoding=gzip&text=RIFF%24%93%04%00WAVEfmt%20"),
         "the answer came with Content-Encoding gzip, not as the package itself \\(the request asks for "
         "identity\\)",
         wav},
        // The size bound is not what fails an error answer.
        {"503 stating 10 GiB", QStringLiteral("/status/x?code=503&size=10737418240&send=65536&file=a.wav"),
         "HTTP status 503 Service Unavailable"},
        {"404 stating 10 GiB", QStringLiteral("/status/x?code=404&size=10737418240&send=65536&file=a.wav"),
         "HTTP status 404 Not Found"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const QString target =
            QStringLiteral("X.") +
            QFileInfo(QUrlQuery(QUrl(c.path)).queryItemValue(QStringLiteral("file"))).suffix();
        write(target, QByteArray("earlier export"));
        const DLResult result = download(c.path, QStringLiteral("X"), QStringLiteral("127.0.0.1"), c.format);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.fileExisted);
        const QRegularExpression expected(QRegularExpression::anchoredPattern(
            QRegularExpression::escape(QStringLiteral("Download of %1 failed: ")
                                           .arg(FileDownloader::maskedUrl(QUrl(s_server->url(c.path))))) +
            QString::fromLatin1(c.cause).replace(QLatin1String("BASE"),
                                                 QRegularExpression::escape(s_server->url(QString())))));
        EXPECT_TRUE(expected.match(result.error).hasMatch()) << result.error.toStdString();
        EXPECT_EQ(contents(target), QByteArray("earlier export"));
        EXPECT_EQ(entries(), QStringList{target});
        QFile::remove(m_dir.filePath(target));
    }
}

// What the recording system and the replay server legitimately send is not refused: each format
// asked for by its first bytes, and where any package would do, a body of any kind that is no web
// page (the replay server's XML of a chat, an archive).
TEST_F(DownloaderTest, PackagesOfTheFormatAskedForAreTaken)
{
    struct Case
    {
        const char* what;
        QString path;
        QString format;
        // The file's first bytes.
        QByteArray start;
    };
    const Case cases[] = {
        {"wave past the first block",
         QStringLiteral("/pkg/x?size=300000&file=a.wav&head=RIFF%24%93%04%00WAVEfmt%20"),
         QStringLiteral("wav"), QByteArray("RIFF$\x93\x04\x00WAVEfmt ", 16)},
        {"wave of more than 4 GiB", QStringLiteral("/pkg/x?size=1000&file=a.wav&head=RF64%FF%FF%FF%FFWAVE"),
         QStringLiteral("wav"), QByteArray("RF64\xFF\xFF\xFF\xFFWAVE")},
        {"broadcast wave of more than 4 GiB",
         QStringLiteral("/pkg/x?size=1000&file=a.wav&head=BW64%FF%FF%FF%FFWAVE"), QStringLiteral("wav"),
         QByteArray("BW64\xFF\xFF\xFF\xFFWAVE")},
        {"wave sent as it is stored",
         QStringLiteral("/body/x?file=a.wav&encoding=identity&text=RIFF%24%00%00%00WAVE"),
         QStringLiteral("wav"), QByteArray("RIFF$\0\0\0WAVE", 12)},
        {"MP3 with a tag", QStringLiteral("/pkg/x?size=1000&file=a.mp3&head=ID3%04%00"),
         QStringLiteral("mp3"), QByteArray("ID3\x04\x00", 5)},
        {"MP3 frame", QStringLiteral("/pkg/x?size=1000&file=a.mp3&head=%FF%FB%90%00"), QStringLiteral("mp3"),
         QByteArray("\xFF\xFB\x90\x00", 4)},
        {"MP4", QStringLiteral("/pkg/x?size=1000&file=a.mp4&head=%00%00%00%18ftypisom"),
         QStringLiteral("mp4"),
         QByteArray("\x00\x00\x00\x18"
                    "ftypisom",
                    12)},
        // Older QuickTime-style files begin with another box than ftyp.
        {"MP4 that begins with a wide box",
         QStringLiteral("/pkg/x?size=1000&file=a.mp4&head=%00%00%00%08wide"), QStringLiteral("mp4"),
         QByteArray("\x00\x00\x00\x08"
                    "wide",
                    8)},
        {"chat as XML where any package would do",
         QStringLiteral("/body/x?file=a.xml&type=application/xml&text=") +
             QString::fromLatin1(QUrl::toPercentEncoding(QStringLiteral("<?xml version=\"1.0\"?><chat/>"))),
         QString(), QByteArray("<?xml")},
        {"archive where any package would do", QStringLiteral("/pkg/x?size=1000&file=a.zip"), QString(),
         FerrowTest::packageBytes(4)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const DLResult result = download(c.path, QStringLiteral("X"), QStringLiteral("127.0.0.1"), c.format);
        ASSERT_TRUE(result.succeeded) << result.error.toStdString();
        EXPECT_TRUE(contents(QFileInfo(result.fileName).fileName()).startsWith(c.start));
        QFile::remove(result.fileName);
    }
}

// The rules by the first bytes and the type, on cases a server would hardly send.
TEST(DownloaderPackageStart, WebPagesAndOtherFormatsAreToldApart)
{
    struct Case
    {
        QByteArray start;
        const char* type;
        const char* format;
        // Empty: a package.
        const char* refusal;
    };
    const Case cases[] = {
        {"RIFF\x10\x20\x30\x40WAVE", "Text/HTML; charset=utf-8", "wav",
         "the answer is a web page (text/html), not a package"},
        {"<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\"/>", "application/xhtml+xml", "",
         "the answer is a web page (application/xhtml+xml), not a package"},
        {"\xEF\xBB\xBF\n\t <!doctype HTML>", "application/octet-stream", "",
         "the answer is a web page (it begins with <!DOCTYPE html), not a package"},
        {"<HTML lang=\"en\">", "", "", "the answer is a web page (it begins with <html), not a package"},
        {"<htmlish/>", "application/xml", "", ""},
        {"<?xml version=\"1.0\"?><chat/>", "text/xml", "", ""},
        {"RIFF\x10\x20\x30\x40"
         "AVI ",
         "", "wav",
         "the answer is not a WAV file, the format asked for: it does not begin with RIFF, RF64 or BW64 "
         "...WAVE"},
        {"RIFF", "", "WAV",
         "the answer is not a WAV file, the format asked for: it does not begin with RIFF, RF64 or BW64 "
         "...WAVE"},
        {"BW64\xFF\xFF\xFF\xFFWAVEds64", "audio/wav", "wav", ""},
        {"BW64\x10\x20\x30\x40"
         "AVI ",
         "", "wav",
         "the answer is not a WAV file, the format asked for: it does not begin with RIFF, RF64 or BW64 "
         "...WAVE"},
        // A reserved MPEG version, a reserved layer.
        {"\xFF\xEB\x90\x44", "audio/mpeg", "mp3",
         "the answer (audio/mpeg) is not an MP3 file, the format asked for: it begins with neither ID3 "
         "nor an MPEG frame"},
        {"\xFF\xF9\x90\x44", "", "mp3",
         "the answer is not an MP3 file, the format asked for: it begins with neither ID3 nor an MPEG frame"},
        {"\xFF\xF3\x90\x44", "", "mp3", ""},
        // The first boxes of older QuickTime-style files; size 0 runs to the end, 1 has 64 bits.
        {QByteArray("\x00\x00\x00\x08"
                    "free\x00\x00\x00\x18"
                    "ftyp",
                    16),
         "video/mp4", "mp4", ""},
        {QByteArray("\x00\x00\x10\x00skip", 8), "", "mp4", ""},
        {QByteArray("\x00\x00\x00\x08wide", 8), "video/quicktime", "mp4", ""},
        {QByteArray("\x00\x01\x00\x00moov", 8), "", "mp4", ""},
        {QByteArray("\x00\x00\x00\x01mdat\x00\x00\x00\x01\x00\x00\x00\x00", 16), "", "mp4", ""},
        {QByteArray("\x00\x00\x00\x00mdat", 8), "", "mp4", ""},
        // A box smaller than its own head, a box of no such type, a box cut before its type.
        {QByteArray("\x00\x00\x00\x04"
                    "free",
                    8),
         "video/mp4", "mp4",
         "the answer (video/mp4) is not an MP4 file, the format asked for: it does not begin with an ftyp, "
         "free, skip, wide, moov or mdat box"},
        {QByteArray("\x00\x00\x00\x08junk", 8), "", "mp4",
         "the answer is not an MP4 file, the format asked for: it does not begin with an ftyp, free, skip, "
         "wide, moov or mdat box"},
        {QByteArray("\x00\x00\x00\x08"
                    "fty",
                    7),
         "", "mp4",
         "the answer is not an MP4 file, the format asked for: it does not begin with an ftyp, free, skip, "
         "wide, moov or mdat box"},
        {"anything at all", "application/zip", "zip", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(
            FileDownloader::notAPackage(c.start, QString::fromLatin1(c.type), QString::fromLatin1(c.format)),
            QString::fromUtf8(c.refusal))
            << c.start.toStdString();

    // A Content-Encoding other than identity: the bytes are not the package as stored, and the
    // refusal names the encoding (the server's text, printable and cut), not the format.
    struct Encoding
    {
        QByteArray encoding;
        const char* named;
    };
    const Encoding encodings[] = {
        {"gzip", "gzip"},      {" GZip ", "gzip"}, {"br", "br"}, {"x-evil\x1b[2J", "x-evil?[2j"},
        {"identity", nullptr}, {"", nullptr},
    };
    const QByteArray wave("RIFF\x10\x20\x30\x40WAVEfmt ");
    for (const Encoding& e : encodings)
    {
        const QString refusal =
            FileDownloader::notAPackage(wave, QStringLiteral("audio/wav"), QStringLiteral("wav"), e.encoding);
        EXPECT_EQ(refusal, e.named ? QStringLiteral("the answer came with Content-Encoding %1, not as the "
                                                    "package itself (the request asks for identity)")
                                         .arg(QLatin1String(e.named))
                                   : QString())
            << e.encoding.toStdString();
    }
    EXPECT_LT(
        FileDownloader::notAPackage(wave, QString(), QString(), QByteArray("gzip, ") + QByteArray(500, 'z'))
            .size(),
        200);
}

// A limit that ends a download names itself as Config.xml holds it, and what had arrived.
TEST_F(DownloaderTest, TimeLimitsNameTheirSetting)
{
    struct Case
    {
        const char* what;
        const char* setting;
        const char* seconds;
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {"nothing within the reply time", "ExportOptions/DownloadReplyTimeout", "1",
         QStringLiteral("/stall/x?size=300000&send=0&file=a.wav"),
         QStringLiteral("no answer within 1 s (Connection/DownloadReplyTimeout)")},
        // Long enough for the bytes sent to arrive on a loaded machine.
        {"part within the reply time", "ExportOptions/DownloadReplyTimeout", "5",
         QStringLiteral("/stall/x?size=300000&send=1000&file=a.wav"),
         QStringLiteral(
             "the answer was not complete within 5 s (Connection/DownloadReplyTimeout): 1000 bytes "
             "arrived")},
        {"no data for the idle time", "ExportOptions/DownloadIdleTimeout", "1",
         QStringLiteral("/stall/x?size=300000&send=1000&file=a.wav"),
         QStringLiteral("no data for 1 s (Connection/DownloadIdleTimeout)")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_settings[QLatin1String(c.setting)] = QLatin1String(c.seconds);
        const DLResult result = download(c.path);
        m_settings.remove(QLatin1String(c.setting));
        EXPECT_FALSE(result.succeeded);
        EXPECT_EQ(result.error, QStringLiteral("Download of %1 failed: %2")
                                    .arg(QUrl(s_server->url(c.path)).toString(QUrl::FullyEncoded), c.reason));
        EXPECT_TRUE(entries().isEmpty());
    }
}

TEST_F(DownloaderTest, InsecureOptOutAcceptsAnyCertificateWithAWarning)
{
    FerrowTest::LogCapture log;
    m_settings[QStringLiteral("Connection/TlsCaFile")] = QString();
    m_settings[QStringLiteral("Connection/InsecureSkipTlsVerification")] = QStringLiteral("true");
    const DLResult result = download(QStringLiteral("/pkg/x?size=100&file=a.wav"));
    EXPECT_TRUE(result.succeeded) << result.error.toStdString();
    EXPECT_EQ(log.linesWith(QStringLiteral("TLS server verification is switched off")).size(), 1);
}

TEST_F(DownloaderTest, TargetThatCannotBeOpenedSendsNoRequest)
{
    const QString before = s_server->log();
    const DLResult result =
        download(QStringLiteral("/pkg/unopened?size=10&file=a.wav"), QStringLiteral("missing/X"));
    EXPECT_FALSE(result.succeeded);
    EXPECT_FALSE(result.fileExisted);
    EXPECT_TRUE(result.error.startsWith(
        QStringLiteral("Could not open %1 for writing: ").arg(m_dir.filePath(QStringLiteral("missing/X")))))
        << result.error.toStdString();
    EXPECT_FALSE(s_server->log().contains(QStringLiteral("/pkg/unopened")));
}

// A file-size limit stands in for a full disk: writes fail with EFBIG as they would with ENOSPC.
TEST_F(DownloaderTest, FullDiskFailsAndKeepsTheEarlierFile)
{
    write(QStringLiteral("X.wav"), QByteArray("earlier export"));
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved = {};
    sigaction(SIGXFSZ, &ignore, &saved);
    rlimit limit = {};
    getrlimit(RLIMIT_FSIZE, &limit);
    const rlimit savedLimit = limit;
    limit.rlim_cur = 1024 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const DLResult result = download(QStringLiteral("/pkg/x?size=%1&file=a.wav").arg(8 * 1024 * 1024));
    setrlimit(RLIMIT_FSIZE, &savedLimit);
    sigaction(SIGXFSZ, &saved, nullptr);
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Failed to write to file %1: ").arg(result.fileName)))
        << result.error.toStdString();
    EXPECT_EQ(contents(QStringLiteral("X.wav")), QByteArray("earlier export"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("X.wav")});
}

TEST(DownloaderSettings, SizeLimitAndReserveComeFromTheServiceFileInMiB)
{
    constexpr qint64 MiB = 1024 * 1024;
    struct Case
    {
        const char* text;
        qint64 maxPackage;
        qint64 reserve;
    } cases[] = {
        {nullptr, 20480 * MiB, 1024 * MiB}, // the defaults
        {"100", 100 * MiB, 100 * MiB},
        {" 7 ", 7 * MiB, 7 * MiB},
        // No limit of 0 bytes; a reserve of 0 leaves only the full disk.
        {"0", 20480 * MiB, 0},
        {"-5", 20480 * MiB, 1024 * MiB},
        {"lots", 20480 * MiB, 1024 * MiB},
        {"1.5", 20480 * MiB, 1024 * MiB},
        // As many bytes as would not fit in 64 bits.
        {"9007199254740992", 20480 * MiB, 1024 * MiB},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "missing");
        const auto service = [&](const QString& name, const QString& defaultValue)
        {
            EXPECT_TRUE(name == QLatin1String("FileDownloader/MaxPackageSize") ||
                        name == QLatin1String("FileDownloader/FreeSpaceReserve"))
                << name.toStdString();
            return c.text ? QString::fromLatin1(c.text) : defaultValue;
        };
        const ZorTest::CapturedLog log;
        const auto settings = Zor::Vyr::FileDownloaderSettings::read({}, service);
        EXPECT_EQ(settings.maxPackageBytes, c.maxPackage);
        EXPECT_EQ(settings.freeSpaceReserveBytes, c.reserve);
        // A value that falls back to the default is named, with its key.
        for (const auto& [key, used, minimum] : {std::tuple{"MaxPackageSize", settings.maxPackageBytes, 1},
                                                 {"FreeSpaceReserve", settings.freeSpaceReserveBytes, 0}})
        {
            const bool ignored =
                c.text && QString::number(used / MiB) != QString::fromLatin1(c.text).trimmed();
            EXPECT_EQ(log.contains(
                          QStringLiteral("FileDownloader/%1=%2 of the service INI file is no whole number of "
                                         "MiB from %3")
                              .arg(QLatin1String(key), QString::fromLatin1(c.text).trimmed())
                              .arg(minimum)
                              .toStdString()),
                      ignored)
                << key;
        }
    }
}

// A server that keeps sending fills no disk: past the size limit the download stops as a failure
// (the export tries it again), names the limit in its error and in the log, and leaves an earlier
// file as it was.
TEST_F(DownloaderTest, PackagePastTheSizeLimitIsStopped)
{
    m_serviceSettings[QStringLiteral("FileDownloader/MaxPackageSize")] = QStringLiteral("2");
    // At most 256 MiB each, so that a downloader without the limit fails here without filling
    // the disk.
    struct Case
    {
        const char* what;
        QString path;
        qint64 maxStoppedAfter;
    } cases[] = {
        {"no length, keeps sending", QStringLiteral("/flood/x?send=268435456&file=a.wav"),
         // The limit, the reply's read buffer and one block.
         4 * 1024 * 1024},
        {"claims 10 GiB", QStringLiteral("/flood/x?size=10737418240&send=268435456&file=a.wav"),
         4 * 1024 * 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FerrowTest::LogCapture log;
        write(QStringLiteral("X.wav"), QByteArray("earlier export"));
        const DLResult result = download(c.path);
        EXPECT_FALSE(result.succeeded);
        EXPECT_TRUE(result.fileExisted);
        const QString prefix =
            QStringLiteral("Download of %1 failed: stopped after ").arg(s_server->url(c.path));
        ASSERT_TRUE(result.error.startsWith(prefix)) << result.error.toStdString();
        const QString reason = QStringLiteral(
            " bytes: the package passes the size limit of 2 MiB (FileDownloader/MaxPackageSize)");
        ASSERT_TRUE(result.error.endsWith(reason)) << result.error.toStdString();
        const qint64 stoppedAfter =
            result.error.mid(prefix.size(), result.error.size() - prefix.size() - reason.size()).toLongLong();
        EXPECT_LE(stoppedAfter, c.maxStoppedAfter);
        EXPECT_EQ(contents(QStringLiteral("X.wav")), QByteArray("earlier export"));
        EXPECT_EQ(entries(), QStringList{QStringLiteral("X.wav")});
        EXPECT_EQ(log.linesWith(QStringLiteral("FileDownloader/MaxPackageSize")).size(), 1);
    }
    // A package within the limit is not touched by it.
    const DLResult within = download(QStringLiteral("/pkg/x?size=%1&file=a.wav").arg(2 * 1024 * 1024));
    EXPECT_TRUE(within.succeeded) << within.error.toStdString();
}

TEST_F(DownloaderTest, DownloadThatWouldLeaveLessThanTheReserveIsStopped)
{
    struct statvfs info = {};
    ASSERT_EQ(::statvfs(QFile::encodeName(m_dir.path()).constData(), &info), 0);
    const qint64 freeMiB = qint64(info.f_bavail) * qint64(info.f_frsize) / (1024 * 1024);
    // A reserve above all that is free: not even a small package may go.
    const qint64 reserveMiB = freeMiB + 1024 * 1024;
    m_serviceSettings[QStringLiteral("FileDownloader/FreeSpaceReserve")] = QString::number(reserveMiB);
    FerrowTest::LogCapture log;
    write(QStringLiteral("X.wav"), QByteArray("earlier export"));
    const DLResult result = download(QStringLiteral("/pkg/x?size=300000&file=a.wav"));
    EXPECT_FALSE(result.succeeded);
    const QString reason =
        QStringLiteral(" would fall below the reserve of %1 MiB (FileDownloader/FreeSpaceReserve)")
            .arg(reserveMiB);
    EXPECT_TRUE(result.error.startsWith(QStringLiteral("Download of ")) && result.error.endsWith(reason))
        << result.error.toStdString();
    EXPECT_TRUE(result.error.contains(QStringLiteral("free on the file system of %1").arg(m_dir.path())))
        << result.error.toStdString();
    EXPECT_EQ(contents(QStringLiteral("X.wav")), QByteArray("earlier export"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("X.wav")});
    EXPECT_EQ(log.linesWith(QStringLiteral("FileDownloader/FreeSpaceReserve")).size(), 1);

    // Without a reserve the same download goes.
    m_serviceSettings[QStringLiteral("FileDownloader/FreeSpaceReserve")] = QStringLiteral("0");
    const DLResult without = download(QStringLiteral("/pkg/x?size=300000&file=a.wav"));
    EXPECT_TRUE(without.succeeded) << without.error.toStdString();
}

// As the export worker uses it: in a thread of its own, started by name with a queued call.
TEST_F(DownloaderTest, RunsInItsOwnThreadStartedByName)
{
    std::mutex lock;
    std::condition_variable done;
    std::optional<DLResult> result;
    QThread thread;
    thread.setObjectName(QStringLiteral("Downloader/job/1"));
    auto* downloader = new FileDownloader(
        [&](const DLResult& r)
        {
            std::lock_guard<std::mutex> guard(lock);
            result = r;
            done.notify_all();
        },
        lookup());
    downloader->moveToThread(&thread);
    QObject::connect(&thread, &QThread::finished, downloader, &QObject::deleteLater);
    thread.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(
        downloader, "startDownload", Qt::QueuedConnection,
        Q_ARG(QUrl, QUrl(s_server->url(QStringLiteral("/pkg/x?size=5000&file=t.wav")))),
        Q_ARG(QString, m_dir.filePath(QStringLiteral("T")))));
    {
        std::unique_lock<std::mutex> guard(lock);
        done.wait_for(guard, std::chrono::seconds(120), [&] { return result.has_value(); });
    }
    thread.quit();
    ASSERT_TRUE(thread.wait(30000));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->succeeded) << result->error.toStdString();
    EXPECT_TRUE(contents(QStringLiteral("T.wav")) == FerrowTest::packageBytes(5000));
    EXPECT_TRUE(QMetaType::fromName("DLResult").isValid());
}

} // namespace
