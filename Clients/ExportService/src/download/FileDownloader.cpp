#include "download/FileDownloader.h"

#include "output/ExportFileNames.h"

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>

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

#include <algorithm>
#include <climits>
#include <mutex>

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

const char* const s_maxPackageSize = "FileDownloader/MaxPackageSize";
const char* const s_freeSpaceReserve = "FileDownloader/FreeSpaceReserve";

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
    if (m_reply)
    {
        // A running reply finishes at once with "operation canceled": finishDownload reports it.
        QNetworkReply* reply = m_reply;
        reply->abort();
        reply->disconnect(this);
        reply->deleteLater();
        m_reply = nullptr;
    }
    discardFile();
}

void FileDownloader::finish(bool succeeded, const QString& error)
{
    if (m_finished)
        return;
    m_finished = true;
    stopReplyTimer();
    if (!succeeded)
        discardFile();
    if (m_reply)
    {
        QNetworkReply* reply = m_reply;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
        m_reply = nullptr;
    }
    if (m_callback)
        m_callback(DLResult{m_fileExisted, m_targetName, succeeded, error});
}

void FileDownloader::startDownload(QUrl url, QString fileName)
{
    abortDownload();
    m_url = url;
    m_settings = FileDownloaderSettings::read(m_lookup, m_serviceLookup);
    m_targetName = targetName(url, fileName);
    m_fileExisted = QFileInfo::exists(m_targetName);
    m_writeFailed = false;
    m_writeError.clear();
    m_redirectRefused = false;
    m_redirects = 0;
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
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(s_maxRedirects);

    // The request goes first; the file is made while it is on its way (nothing of the answer is
    // handled before this returns).
    m_reply = m_network->get(request);

    // A download killed with its process left its temporary file here: taken away the first
    // time this process downloads into the folder.
    const QString folder = QFileInfo(m_targetName).absolutePath();
    if (firstDownloadInto(folder))
    {
        if (const int removed = DownloadFile::removeLeftovers(folder))
            LogMessage(logObject(), logHeader(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
                << "Removed " << removed << " temporary files of interrupted downloads from " << folder;
    }
    // Group-shared like every file of the export; never readable by others.
    QFileDevice::Permissions permissions =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
    if (m_fileExisted)
        permissions = QFileInfo(m_targetName).permissions() &
                      ~(QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
    m_file = std::make_unique<DownloadFile>(m_targetName);
    QString openError;
    if (!m_file->open(permissions, &openError))
    {
        m_file.reset();
        finish(false, QStringLiteral("Could not open %1 for writing: %2").arg(fileName, openError));
        return;
    }

    if (m_reply)
    {
        const qint64 timeoutMs = qMin<qint64>(qint64(m_settings.replyTimeoutSeconds) * 1000, INT_MAX);
        m_timerId = startTimer(static_cast<int>(timeoutMs));
        m_sinceData.start();
        m_idleTimerId = startTimer(idleLimitMs());
        m_reply->setReadBufferSize(qint64(m_settings.readBufferMiB) * MiB);
        connect(m_reply, &QNetworkReply::readyRead, this, &FileDownloader::readData);
        connect(m_reply, &QNetworkReply::finished, this, &FileDownloader::finishDownload);
        connect(m_reply, &QNetworkReply::redirected, this, &FileDownloader::onRedirected);
    }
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

bool FileDownloader::redirectAllowed(const QUrl& target) const
{
    // Never to plain HTTP from HTTPS, and only to the host asked or the recording system.
    if (m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
        target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    const QString host = target.host();
    return host.compare(m_url.host(), Qt::CaseInsensitive) == 0 ||
           (!m_settings.configuredHost.isEmpty() &&
            host.compare(m_settings.configuredHost, Qt::CaseInsensitive) == 0);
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
    if (m_redirects > 0)
        text += QStringLiteral(" after %1 redirects").arg(m_redirects);
    return text;
}

void FileDownloader::onRedirected(const QUrl& target)
{
    if (!m_reply)
        return;
    // Qt does not count the redirects that are allowed one by one: a loop would never end.
    if (++m_redirects > s_maxRedirects)
    {
        m_reply->abort();
        return;
    }
    if (redirectAllowed(target))
    {
        emit m_reply->redirectAllowed();
        return;
    }
    m_redirectRefused = true;
    m_reply->abort();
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
    if (!m_arrivalTold && status >= 200 && status < 300)
    {
        m_arrivalTold = true;
        emit packageArriving(m_targetName);
    }
    // Writes of at least a block, not one per network chunk; what arrived is written while the
    // rest is on its way, so that the end of a download has only its last block left to write.
    if (m_reply->bytesAvailable() < s_writeBlock)
        return;
    if (!writeChunk(m_reply->readAll()))
    {
        // A full disk stays full: there is no use in fetching the rest.
        m_reply->abort();
    }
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
    stopReplyTimer();
    if (!m_reply || m_finished)
        return;
    const QString urlText = maskedUrl(m_url);
    if (m_writeFailed)
    {
        finish(false, QStringLiteral("Failed to write to file %1: %2").arg(m_targetName, m_writeError));
        return;
    }
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_redirects > s_maxRedirects)
    {
        finish(false, QStringLiteral("Download of %1 failed: more than %2 redirects")
                          .arg(urlText, QString::number(s_maxRedirects)));
        return;
    }
    if (m_redirectRefused ||
        (m_reply->error() == QNetworkReply::NoError && (status == 301 || status == 302 || status == 303 ||
                                                        status == 305 || status == 307 || status == 308)))
    {
        finish(false, QStringLiteral("Request of %1 was redirected").arg(urlText));
        return;
    }
    if (status != 0 && (status < 200 || status >= 400))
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
    }
    // Aborting the running reply finishes it at once: finishDownload reports the failure.
    abortDownload();
    if (!m_finished)
        finish(false, QStringLiteral("Download of %1 failed: %2")
                          .arg(maskedUrl(m_url), QStringLiteral("Operation canceled")));
}

} // namespace Zor::Vyr
