#include "download/FileDownloader.h"

#include "output/ExportFileNames.h"

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimerEvent>
#include <QUrlQuery>
#include <QtEndian>

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include <sys/stat.h>

namespace Zor::Vyr
{

void registerDLResultType()
{
    qRegisterMetaType<DLResult>("DLResult");
}

namespace
{

// Once per folder and process, not per downloader: every batch has a downloader of its own, and
// listing a folder of many files takes as long as exporting several conversations. Sub-folders
// per conversation would grow the set without end: past the limit it starts again, and a folder
// is then listed once more.
bool firstDownloadInto(const QString& folder)
{
    constexpr qsizetype MaxFolders = 4096;
    static std::mutex mutex;
    static QSet<QString> folders;
    const std::lock_guard<std::mutex> lock(mutex);
    if (folders.contains(folder))
        return false;
    if (folders.size() >= MaxFolders)
        folders.clear();
    folders.insert(folder);
    return true;
}

constexpr qint64 MiB = 1024 * 1024;
// Below the smallest read buffer (1 MiB), so the reply never holds back data waiting for it.
constexpr qint64 s_writeBlock = 128 * 1024;
// The free space is looked at once per this many bytes written: a system call per write would
// cost the large blocks their point, and the reserve is far larger than this.
constexpr qint64 s_spaceCheckBytes = 64 * MiB;

int positiveNumber(const FileDownloaderSettings::Lookup& lookup, const char* name, int defaultValue)
{
    bool ok = false;
    const int value = lookup(QString::fromLatin1(name), QString::number(defaultValue)).trimmed().toInt(&ok);
    return ok && value > 0 ? value : defaultValue;
}

bool downloadFlag(const FileDownloaderSettings::Lookup& lookup, const char* name)
{
    const QString text = lookup(QString::fromLatin1(name), QStringLiteral("false")).trimmed();
    return !text.isEmpty() && text != QLatin1String("0") &&
           text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

// A size in MiB as bytes; a text that is no number of at least `minimum` reads as the default.
qint64 downloadMebibytes(const FileDownloaderSettings::Lookup& lookup, const char* name, qint64 defaultMiB,
                         qint64 minimum)
{
    if (!lookup)
        return defaultMiB * MiB;
    bool ok = false;
    const QString text = lookup(QString::fromLatin1(name), QString::number(defaultMiB)).trimmed();
    const qint64 value = text.toLongLong(&ok);
    // From 2^40 MiB on the bytes would not fit.
    if (ok && value >= minimum && value < (qint64(1) << 40))
        return value * MiB;
    // Said once per value and process: the settings are read at every download.
    static std::mutex s_warnedMutex;
    static QSet<QString> s_warned;
    const QString warning = QStringLiteral("%1=%2 of the service INI file is no whole number of MiB from %3: "
                                           "the default %4 is used")
                                .arg(QLatin1String(name), text)
                                .arg(minimum)
                                .arg(defaultMiB);
    std::lock_guard<std::mutex> lock(s_warnedMutex);
    if (!s_warned.contains(warning))
    {
        s_warned.insert(warning);
        LogMessage(Zor::LogObject::getLogObject(Zor::String("FileDownloader")), Zor::String(),
                   Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << warning;
    }
    return defaultMiB * MiB;
}

// The time limits as Config.xml names them (the element Connection).
const char* const s_replyTimeoutName = "Connection/DownloadReplyTimeout";
const char* const s_idleTimeoutName = "Connection/DownloadIdleTimeout";
const char* const s_maxPackageSize = "FileDownloader/MaxPackageSize";
const char* const s_freeSpaceReserve = "FileDownloader/FreeSpaceReserve";

// How much of a body's start is looked at before any of it is written: room for blanks before a
// web page's first tag.
constexpr qint64 s_startBytes = 1024;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// The tag a web page begins with, after blanks and a byte order mark; empty when it begins with
// none. Tags are compared without regard to case, as browsers do.
QString webPageStart(const QByteArray& start)
{
    qsizetype at = start.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (at < start.size() && isBlank(start.at(at)))
        ++at;
    for (const char* tag : {"<!DOCTYPE html", "<html"})
    {
        const QByteArray name(tag);
        if (start.mid(at, name.size()).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        // "<html>", "<html lang=..>", "<!DOCTYPE html>"; not "<htmlx".
        const qsizetype next = at + name.size();
        if (next >= start.size() || isBlank(start.at(next)) || start.at(next) == '>' || start.at(next) == '/')
            return QString::fromLatin1(tag);
    }
    return {};
}

bool isWaveStart(const QByteArray& start)
{
    // RF64 and BW64 (broadcast wave): the same layout for waves past 4 GiB.
    return (start.startsWith("RIFF") || start.startsWith("RF64") || start.startsWith("BW64")) &&
           start.mid(8, 4) == "WAVE";
}

bool isMp3Start(const QByteArray& start)
{
    if (start.startsWith("ID3"))
        return true;
    if (start.size() < 2)
        return false;
    // A frame header: eleven sync bits, then a version and a layer that are not the reserved ones.
    const auto first = static_cast<unsigned char>(start.at(0));
    const auto second = static_cast<unsigned char>(start.at(1));
    return first == 0xFF && (second & 0xE0) == 0xE0 && ((second >> 3) & 3) != 1 && ((second >> 1) & 3) != 0;
}

// The boxes an MP4 file may begin with: older QuickTime-style files begin with free space, the
// movie or its data instead of a file type box.
const char* const s_mp4FirstBoxes[] = {"ftyp", "free", "skip", "wide", "moov", "mdat"};

bool isMp4Start(const QByteArray& start)
{
    if (start.size() < 8)
        return false;
    // A box's size counts its 8 bytes of head; 0 runs to the end of the file, 1 is a 64-bit size
    // after the type.
    const quint32 size = qFromBigEndian<quint32>(start.constData());
    if (size != 0 && size != 1 && size < 8)
        return false;
    const QByteArray type = start.mid(4, 4);
    return std::any_of(std::begin(s_mp4FirstBoxes), std::end(s_mp4FirstBoxes),
                       [&type](const char* box) { return type == box; });
}

// Where a redirect leads, as its failure names it: scheme, host and port; the path and query
// may carry a session, the user part a login.
QString redirectPlace(const QUrl& target)
{
    return target.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString(QUrl::FullyEncoded)
        .left(200);
}

// The Content-Encoding of an answer that is not the package as stored (the request asks for
// "identity"): gzip, deflate, br and the like. Empty for none or identity.
QString transferCoding(const QByteArray& contentEncoding)
{
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return {};
    // The server's text: printable and cut, it cannot swell the error row.
    QString shown;
    for (const char c : encoding.left(40))
        shown += c >= 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char('?');
    return shown;
}

} // namespace

FileDownloaderSettings FileDownloaderSettings::read(const Lookup& global, const Lookup& service)
{
    FileDownloaderSettings settings;
    settings.maxPackageBytes =
        downloadMebibytes(service, s_maxPackageSize, settings.maxPackageBytes / MiB, 1);
    settings.freeSpaceReserveBytes =
        downloadMebibytes(service, s_freeSpaceReserve, settings.freeSpaceReserveBytes / MiB, 0);
    if (!global)
        return settings;
    settings.replyTimeoutSeconds = positiveNumber(global, "ExportOptions/DownloadReplyTimeout", 180);
    settings.readBufferMiB = positiveNumber(global, "ExportOptions/DownloadReadBufferSize", 1);
    settings.idleTimeoutSeconds = positiveNumber(global, "ExportOptions/DownloadIdleTimeout", 60);
    settings.configuredHost = global(QStringLiteral("Connection/Server"), QString()).trimmed();
    settings.tls.caFile = global(QString::fromLatin1(Soap::SettingTlsCaFile), QString()).toStdString();
    settings.tls.insecureSkipVerification = downloadFlag(global, Soap::SettingInsecureSkipTlsVerification);
    return settings;
}

FileDownloader::FileDownloader(ResultCallback callback, FileDownloaderSettings::Lookup settings,
                               FileDownloaderSettings::Lookup serviceSettings)
    : m_network(new QNetworkAccessManager(this)), m_callback(std::move(callback)),
      m_lookup(std::move(settings)), m_serviceLookup(std::move(serviceSettings))
{
    registerDLResultType();
}

void FileDownloader::setProxy(const QNetworkProxy& proxy)
{
    m_network->setProxy(proxy);
}

FileDownloader::Factory FileDownloader::factory(FileDownloaderSettings::Lookup settings,
                                                FileDownloaderSettings::Lookup serviceSettings)
{
    return [settings = std::move(settings), serviceSettings = std::move(serviceSettings)](
               ResultCallback callback, const std::optional<QNetworkProxy>& proxy) -> QObject*
    {
        auto* downloader = new FileDownloader(std::move(callback), settings, serviceSettings);
        if (proxy)
            downloader->setProxy(*proxy);
        return downloader;
    };
}

FileDownloader::~FileDownloader()
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Exit";
    // Nobody waits for a result any more: the reply's end must not reach the callback.
    if (m_reply)
        m_reply->disconnect(this);
    m_finished = true;
    abortDownload();
}

Zor::LogObject* FileDownloader::logObject()
{
    if (m_logger.isNull())
        m_logger =
            Zor::IRefObject<Zor::LogObject>(Zor::LogObject::getLogObject(Zor::String("FileDownloader")));
    return m_logger.ptr();
}

const Zor::String& FileDownloader::logHeader() const
{
    return m_logHeader;
}

QString FileDownloader::maskedUrl(const QUrl& url)
{
    // The download URL carries the recording system's session: its value never reaches a log.
    QUrlQuery query(url);
    QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
    for (QPair<QString, QString>& item : items)
    {
        const QString key = item.first.toLower();
        if (key.contains(QLatin1String("session")) || key.contains(QLatin1String("token")) ||
            key.contains(QLatin1String("licen")) || key.contains(QLatin1String("password")))
            item.second = QStringLiteral("***");
    }
    query.setQueryItems(items);
    QUrl masked(url);
    masked.setQuery(query);
    return masked.toString(QUrl::FullyEncoded);
}

QString FileDownloader::notAPackage(const QByteArray& start, const QString& contentType,
                                    const QString& expectedFormat, const QByteArray& contentEncoding)
{
    // Compressed on the way, the bytes are not the package, whatever they begin with; Qt does not
    // unpack them either, since the request names its own Accept-Encoding.
    const QString coding = transferCoding(contentEncoding);
    if (!coding.isEmpty())
        return QStringLiteral("the answer came with Content-Encoding %1, not as the package itself "
                              "(the request asks for identity)")
            .arg(coding);

    // A login page, or the error page of a proxy before the recording system, answered as if it
    // were the package: saved, it would pass for the recording and the recording's own copy could
    // be deleted. No package the recording system makes is a web page (chats and texts come as
    // wave files; the replay server's XML is no HTML).
    const QString type = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (type == QLatin1String("text/html") || type == QLatin1String("application/xhtml+xml"))
        return QStringLiteral("the answer is a web page (%1), not a package").arg(type);
    const QString tag = webPageStart(start);
    if (!tag.isEmpty())
        return QStringLiteral("the answer is a web page (it begins with %1), not a package").arg(tag);

    QString format;
    QString expected;
    const QString asked = expectedFormat.toLower();
    if (asked == QLatin1String("wav") && !isWaveStart(start))
    {
        format = QStringLiteral("a WAV file");
        expected = QStringLiteral("it does not begin with RIFF, RF64 or BW64 ...WAVE");
    }
    else if (asked == QLatin1String("mp3") && !isMp3Start(start))
    {
        format = QStringLiteral("an MP3 file");
        expected = QStringLiteral("it begins with neither ID3 nor an MPEG frame");
    }
    else if (asked == QLatin1String("mp4") && !isMp4Start(start))
    {
        format = QStringLiteral("an MP4 file");
        expected = QStringLiteral("it does not begin with an ftyp, free, skip, wide, moov or mdat box");
    }
    if (format.isEmpty())
        return {};
    // The type is the server's: cut, it cannot swell the error row.
    const QString shownType = type.left(80);
    return QStringLiteral("the answer%1 is not %2, the format asked for: %3")
        .arg(shownType.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shownType), format, expected);
}

QString FileDownloader::targetName(const QUrl& url, const QString& fileName)
{
    // The same suffix as the metadata names: letters and digits only, so the URL cannot lead
    // the file out of its folder.
    // A URL without a usable suffix gives the name without one, not a bare dot.
    const QString suffix = ExportFileNames::packageSuffix(url);
    return suffix.isEmpty() ? fileName : QStringLiteral("%1.%2").arg(fileName, suffix);
}

void FileDownloader::stopReplyTimer()
{
    if (m_timerId != 0)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO)
            << "Killing timer with id " << m_timerId;
        killTimer(m_timerId);
        m_timerId = 0;
    }
    if (m_idleTimerId != 0)
    {
        killTimer(m_idleTimerId);
        m_idleTimerId = 0;
    }
}

int FileDownloader::idleLimitMs() const
{
    return static_cast<int>(qMin<qint64>(qint64(m_settings.idleTimeoutSeconds) * 1000, INT_MAX));
}

void FileDownloader::discardFile()
{
    // Without a commit the temporary file is removed and the target stays as it was.
    if (m_file)
    {
        m_file->discard();
        m_file.reset();
    }
}

void FileDownloader::abortDownload()
{
    LogMessage(logObject(), logHeader(), Zor::LOG_TRACE, Zor::LOG_TYPE_INFO) << "Exit download";
    stopReplyTimer();
    // A download still under way ends as failed: its result is reported once, here.
    if (!m_finished)
        finish(false, QStringLiteral("Download of %1 failed: %2")
                          .arg(maskedUrl(m_url), QStringLiteral("Operation canceled")));
    releaseReply();
    discardFile();
}

void FileDownloader::releaseReply()
{
    if (!m_reply)
        return;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    // Its deletion ends a request still under way. Not aborted: the end of a whole answer (an
    // error status, a closed connection) may be on its way to the reply already, and an abort
    // before it would end the reply a second time, which Qt complains about in the log.
    reply->deleteLater();
}

void FileDownloader::finish(bool succeeded, const QString& error)
{
    if (m_finished)
        return;
    m_finished = true;
    stopReplyTimer();
    if (!succeeded)
        discardFile();
    releaseReply();
    if (m_callback)
        m_callback(DLResult{m_fileExisted, m_targetName, succeeded, error});
}

void FileDownloader::startDownload(QUrl url, QString fileName, QString expectedFormat, QString base,
                                   QString place)
{
    abortDownload();
    m_url = url;
    m_expectedFormat = expectedFormat;
    m_startChecked = false;
    m_settings = FileDownloaderSettings::read(m_lookup, m_serviceLookup);
    m_targetName = targetName(url, fileName);
    // What the name holds, not what a link there names: a link is replaced like a file.
    struct stat named;
    m_fileExisted = ::lstat(QFile::encodeName(m_targetName).constData(), &named) == 0;
    m_writeFailed = false;
    m_writeError.clear();
    m_redirectStatuses.clear();
    m_lastRedirectTarget = QUrl();
    m_bytesWritten = 0;
    m_nextSpaceCheck = 0;
    m_announcedLength = NotRead;
    m_finished = false;
    m_arrivalTold = false;

    QNetworkRequest request(url);
    QSslConfiguration tls = request.sslConfiguration();
    if (m_settings.tls.insecureSkipVerification)
    {
        LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "TLS server verification is switched off (" << Soap::SettingInsecureSkipTlsVerification
            << "): the certificate and host name of " << url.host() << " are not checked";
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    }
    else
    {
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        if (!m_settings.tls.caFile.empty())
        {
            const QString caFile = QString::fromStdString(m_settings.tls.caFile);
            const QList<QSslCertificate>& authorities = this->authorities(caFile);
            if (authorities.isEmpty())
                LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
                    << "No certificate could be read from " << Soap::SettingTlsCaFile << " file " << caFile;
            tls.addCaCertificates(authorities);
        }
    }
    request.setSslConfiguration(tls);
    request.setRawHeader("Client-Type", "ZorFerrow");
    // The body is the package as stored: no transfer compression, so Content-Length counts it.
    request.setRawHeader("Accept-Encoding", "identity");
    // Redirects are followed here, one by one: each is checked and counted, and a failure names
    // them (Qt's own following ends a loop without the status of its last answer).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    m_request = request;

    // The request goes first; the file is made while it is on its way (nothing of the answer is
    // handled before this returns).
    sendRequest(url);

    // Group-shared like every file of the export; never readable by others. A file replaced
    // keeps its owner's and group's bits where the folder is no shared one.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    if (m_fileExisted && S_ISREG(named.st_mode))
    {
        permissions = {};
        const std::pair<mode_t, QFileDevice::Permission> bits[] = {{S_IRUSR, QFileDevice::ReadOwner},
                                                                   {S_IWUSR, QFileDevice::WriteOwner},
                                                                   {S_IRGRP, QFileDevice::ReadGroup},
                                                                   {S_IWGRP, QFileDevice::WriteGroup}};
        for (const auto& [bit, permission] : bits)
            if (named.st_mode & bit)
                permissions |= permission;
    }
    SharedPlace where = SharedPlace::exportFolder(base);
    if (!place.isEmpty())
        where.words = place;
    m_file = std::make_unique<DownloadFile>(m_targetName, where);
    QString openError;
    if (!m_file->open(permissions, &openError))
    {
        m_file.reset();
        finish(false, QStringLiteral("Could not open %1 for writing: %2").arg(fileName, openError));
        return;
    }
    // A download killed with its process left its temporary file here: taken away the first
    // time this process downloads into the folder.
    const QString folder = QFileInfo(m_targetName).absolutePath();
    if (firstDownloadInto(folder))
    {
        if (const int removed = m_file->removeLeftoversBeside())
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                << "Removed " << removed << " temporary files of interrupted downloads from " << folder;
    }

    if (m_reply)
    {
        // Both limits hold for the whole download, its redirects included.
        const qint64 timeoutMs = qMin<qint64>(qint64(m_settings.replyTimeoutSeconds) * 1000, INT_MAX);
        m_timerId = startTimer(static_cast<int>(timeoutMs));
        m_sinceData.start();
        m_idleTimerId = startTimer(idleLimitMs());
    }
}

void FileDownloader::sendRequest(const QUrl& url)
{
    m_hopUrl = url;
    QNetworkRequest request(m_request);
    request.setUrl(url);
    m_reply = m_network->get(request);
    if (!m_reply)
        return;
    m_reply->setReadBufferSize(qint64(m_settings.readBufferMiB) * MiB);
    connect(m_reply, &QNetworkReply::readyRead, this, &FileDownloader::readData);
    connect(m_reply, &QNetworkReply::finished, this, &FileDownloader::finishDownload);
}

const QList<QSslCertificate>& FileDownloader::authorities(const QString& caFile)
{
    // A downloader serves one batch: the file is read and parsed once for it, not per package.
    if (caFile != m_authoritiesFile)
    {
        m_authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
        m_authoritiesFile = caFile;
    }
    return m_authorities;
}

QString FileDownloader::redirectRefusal(const QUrl& target) const
{
    // Never to plain HTTP from HTTPS, and only to the host asked or the recording system.
    if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("a download over HTTPS is not redirected to %1")
            .arg(target.scheme().isEmpty() ? QStringLiteral("another scheme") : target.scheme().left(20));
    const QString host = target.host();
    if (host.compare(m_url.host(), Qt::CaseInsensitive) == 0 ||
        (!m_settings.configuredHost.isEmpty() &&
         host.compare(m_settings.configuredHost, Qt::CaseInsensitive) == 0))
        return {};
    return m_settings.configuredHost.isEmpty()
               ? QStringLiteral("only the download URL's host %1 is followed (Connection/Server is not set)")
                     .arg(m_url.host())
               : QStringLiteral("only the download URL's host %1 and Connection/Server %2 are followed")
                     .arg(m_url.host(), m_settings.configuredHost);
}

QString FileDownloader::statusFailure(int status) const
{
    // The reason phrase is the server's: cut, it cannot swell the error row.
    const QString reason =
        m_reply ? m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().left(80)
                : QString();
    QString text = QStringLiteral("Download of %1 failed: HTTP status %2")
                       .arg(maskedUrl(m_url), QString::number(status));
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    if (!m_redirectStatuses.isEmpty())
        text += QStringLiteral(" after ") + redirectsText();
    return text;
}

QString FileDownloader::redirectsText() const
{
    QList<int> statuses;
    for (const int status : m_redirectStatuses)
        if (!statuses.contains(status))
            statuses.append(status);
    std::sort(statuses.begin(), statuses.end());
    QStringList statusTexts;
    for (const int status : statuses)
        statusTexts.append(QString::number(status));
    const qsizetype count = m_redirectStatuses.size();
    // Where the last one led, without what may carry a session or a login.
    const QString target =
        m_lastRedirectTarget.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment)
            .toString(QUrl::FullyEncoded);
    return QStringLiteral("%1 %2 of HTTP status %3, the last to %4")
        .arg(QString::number(count),
             count == 1 ? QStringLiteral("redirect answer") : QStringLiteral("redirect answers"),
             statusTexts.join(QStringLiteral(", ")), target);
}

bool FileDownloader::followRedirect(int status)
{
    if (status != 301 && status != 302 && status != 303 && status != 305 && status != 307 && status != 308)
        return false;
    const QString urlText = maskedUrl(m_url);
    // "Use proxy" names a proxy to go through, which is never taken from a server's answer.
    if (status == 305)
    {
        const QUrl proxy = m_hopUrl.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location").trimmed()));
        finish(false, QStringLiteral("Request of %1 was redirected to the proxy %2 (HTTP status 305); not "
                                     "followed: a proxy is never taken from a server's answer")
                          .arg(urlText, proxy.isValid() && !proxy.host().isEmpty()
                                            ? redirectPlace(proxy)
                                            : QStringLiteral("(none named)")));
        return true;
    }
    const QUrl target = m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    // Without a target it is an answer of its status like any other.
    if (target.isEmpty() || !target.isValid())
        return false;
    const QUrl next = m_hopUrl.resolved(target);
    m_redirectStatuses.append(status);
    m_lastRedirectTarget = next;
    if (m_redirectStatuses.size() > s_maxRedirects)
    {
        finish(false,
               QStringLiteral("Download of %1 failed: too many redirects: %2").arg(urlText, redirectsText()));
        return true;
    }
    const QString refusal = redirectRefusal(next);
    if (!refusal.isEmpty())
    {
        finish(false, QStringLiteral("Request of %1 was redirected to %2 (HTTP status %3); not followed: %4")
                          .arg(urlText, redirectPlace(next), QString::number(status), refusal));
        return true;
    }
    // The body of a redirect is not the package: nothing of it was written.
    releaseReply();
    sendRequest(next);
    if (!m_reply)
        finish(false,
               QStringLiteral("Download of %1 failed: the redirect could not be followed").arg(urlText));
    return true;
}

bool FileDownloader::refusedAtStart(const QByteArray& start)
{
    m_startChecked = true;
    const QString reason = notAPackage(start, QString::fromLatin1(m_reply->rawHeader("Content-Type")),
                                       m_expectedFormat, m_reply->rawHeader("Content-Encoding"));
    if (reason.isEmpty())
        return false;
    const QString urlText = maskedUrl(m_url);
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Download of " << urlText << " refused: " << reason;
    finish(false, QStringLiteral("Download of %1 failed: %2").arg(urlText, reason));
    return true;
}

bool FileDownloader::writeChunk(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return true;
    QString error;
    if (!m_file || !m_file->write(bytes.constData(), bytes.size(), &error))
    {
        m_writeFailed = true;
        m_writeError = error;
        return false;
    }
    m_bytesWritten += bytes.size();
    return true;
}

void FileDownloader::readData()
{
    if (!m_reply || m_writeFailed)
        return;
    m_sinceData.restart();
    // The body of a redirect is not the package.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 300 && status < 400)
    {
        m_reply->readAll();
        return;
    }
    // Nor is that of an error answer, whatever length it states: it fails as its status.
    if (status != 0 && (status < 200 || status >= 300))
    {
        finish(false, statusFailure(status));
        return;
    }
    if (stoppedAtBound(m_bytesWritten + m_reply->bytesAvailable()))
        return;
    // Nothing is written before the start of the body shows a package (the rest of a short body
    // is looked at by finishDownload).
    if (!m_startChecked)
    {
        if (m_reply->bytesAvailable() < s_startBytes || refusedAtStart(m_reply->peek(s_startBytes)))
            return;
    }
    if (!m_arrivalTold && status >= 200 && status < 300)
    {
        m_arrivalTold = true;
        emit packageArriving(m_targetName);
    }
    // Writes of at least a block, not one per network chunk; what arrived is written while the
    // rest is on its way, so that the end of a download has only its last block left to write.
    if (m_reply->bytesAvailable() < s_writeBlock)
        return;
    // A full disk stays full: there is no use in fetching the rest.
    if (!writeChunk(m_reply->readAll()))
        finish(false, QStringLiteral("Failed to write to file %1: %2").arg(m_targetName, m_writeError));
}

bool FileDownloader::stoppedAtBound(qint64 received)
{
    if (m_announcedLength == NotRead)
    {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_announcedLength = length.isValid() ? std::max<qint64>(length.toLongLong(), 0) : NotAnnounced;
    }
    QString reason;
    if (received > m_settings.maxPackageBytes || m_announcedLength > m_settings.maxPackageBytes)
    {
        reason = QStringLiteral("the package passes the size limit of %1 MiB (%2)")
                     .arg(m_settings.maxPackageBytes / MiB)
                     .arg(QLatin1String(s_maxPackageSize));
    }
    else if (m_settings.freeSpaceReserveBytes > 0 && m_file && m_bytesWritten >= m_nextSpaceCheck)
    {
        m_nextSpaceCheck = m_bytesWritten + s_spaceCheckBytes;
        // What is still to come: the rest of the announced length, or else as much as may be
        // written until the next look.
        const qint64 coming = m_announcedLength >= 0 ? std::max<qint64>(m_announcedLength - m_bytesWritten, 0)
                                                     : s_spaceCheckBytes;
        const qint64 available = m_file->availableBytes();
        if (available >= 0 && available - coming < m_settings.freeSpaceReserveBytes)
            reason = QStringLiteral("%1 MiB free on the file system of %2 would fall below the reserve of %3 "
                                    "MiB (%4)")
                         .arg(QString::number(available / MiB), QFileInfo(m_targetName).absolutePath(),
                              QString::number(m_settings.freeSpaceReserveBytes / MiB),
                              QLatin1String(s_freeSpaceReserve));
    }
    if (reason.isEmpty())
        return false;
    const QString urlText = maskedUrl(m_url);
    const QString text = QStringLiteral("stopped after %1 bytes: %2").arg(received).arg(reason);
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Download of " << urlText << " " << text;
    // Tried again later, as every failed download: by then the space may be free again.
    finish(false, QStringLiteral("Download of %1 failed: %2").arg(urlText, text));
    return true;
}

void FileDownloader::finishDownload()
{
    if (!m_reply || m_finished)
    {
        stopReplyTimer();
        return;
    }
    const QString urlText = maskedUrl(m_url);
    if (m_writeFailed)
    {
        finish(false, QStringLiteral("Failed to write to file %1: %2").arg(m_targetName, m_writeError));
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool answered = m_reply->error() == QNetworkReply::NoError;
    if (answered && followRedirect(status))
        return;
    // Any other answer than 2xx fails on its status (a 3xx too: 300, 304 and the like carry no
    // package); a 3xx cut off by a network error fails on that error.
    if (status != 0 && (status < 200 || status >= 400 || (status >= 300 && answered)))
    {
        finish(false, statusFailure(status));
        return;
    }
    if (m_reply->error() != QNetworkReply::NoError)
    {
        finish(false, QStringLiteral("Download of %1 failed: %2")
                          .arg(urlText, m_reply->errorString().replace(m_url.toString(), urlText)));
        return;
    }
    if (stoppedAtBound(m_bytesWritten + m_reply->bytesAvailable()))
        return;
    if (!m_startChecked && m_reply->bytesAvailable() > 0 && refusedAtStart(m_reply->peek(s_startBytes)))
        return;
    if (!writeChunk(m_reply->readAll()))
    {
        finish(false, QStringLiteral("Failed to write to file %1: %2").arg(m_targetName, m_writeError));
        return;
    }
    // A package has a body: an empty one (a length of 0, 204, or no body at all) is none.
    if (m_bytesWritten == 0)
    {
        finish(false, QStringLiteral("Download of %1 failed: HTTP status %2 with an empty body: no package")
                          .arg(urlText, QString::number(status)));
        return;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() != m_bytesWritten)
    {
        finish(
            false,
            QStringLiteral("Download of %1 failed: %2")
                .arg(urlText,
                     QStringLiteral("received %1 of %2 bytes").arg(m_bytesWritten).arg(length.toLongLong())));
        return;
    }
    // Renamed over the target (synced later with the conversation's other files); an earlier
    // file stays on failure.
    if (!m_file->commit(&m_writeError))
    {
        m_file.reset();
        finish(false, QStringLiteral("Failed to write to file %1: %2").arg(m_targetName, m_writeError));
        return;
    }
    m_file.reset();
    LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Download of " << urlText << " succeeded (saved to " << m_targetName << ")";
    finish(true, QString());
}

void FileDownloader::timerEvent(QTimerEvent* event)
{
    if (m_finished)
        return;
    QString reason;
    if (event->timerId() == m_idleTimerId)
    {
        // Data arrived since the timer started: wait for the rest of the limit from then.
        const qint64 left = idleLimitMs() - m_sinceData.elapsed();
        if (left > 0)
        {
            killTimer(m_idleTimerId);
            m_idleTimerId = startTimer(static_cast<int>(left));
            return;
        }
        reason = QStringLiteral("no data for %1 s (%2)")
                     .arg(QString::number(m_settings.idleTimeoutSeconds), QLatin1String(s_idleTimeoutName));
    }
    else if (event->timerId() == m_timerId)
    {
        const qint64 received = m_bytesWritten + (m_reply ? m_reply->bytesAvailable() : 0);
        const QString limit =
            QStringLiteral("within %1 s (%2)")
                .arg(QString::number(m_settings.replyTimeoutSeconds), QLatin1String(s_replyTimeoutName));
        reason = received == 0 ? QStringLiteral("no answer ") + limit
                               : QStringLiteral("the answer was not complete %1: %2 bytes arrived")
                                     .arg(limit, QString::number(received));
    }
    else
        return;
    // The limit's own reason, not the "Operation canceled" of an aborted reply.
    finish(false, QStringLiteral("Download of %1 failed: %2").arg(maskedUrl(m_url), reason));
}

} // namespace Zor::Vyr
