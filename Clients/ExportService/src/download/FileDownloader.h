#pragma once

#include "download/DLResult.h"
#include "download/DownloadFile.h"

#include <Zor/IRefObject.h>
#include <Zor/String.h>
#include <Zor/Vyr/Soap/SoapTransport.h>

#include <QElapsedTimer>
#include <QList>
#include <QNetworkProxy>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace Zor
{
class LogObject;
}

namespace Zor::Vyr
{

// The downloader's settings, read from the job configuration's global settings at every start.
struct FileDownloaderSettings
{
    // ExportOptions/DownloadReplyTimeout: seconds until an unfinished download is aborted.
    int replyTimeoutSeconds = 180;
    // ExportOptions/DownloadReadBufferSize: the reply's read buffer in MiB.
    int readBufferMiB = 1;
    // ExportOptions/DownloadIdleTimeout: seconds without a byte until a download is aborted.
    int idleTimeoutSeconds = 60;
    // Connection/Server: the recording system's host, to which redirects may lead.
    QString configuredHost;
    // FileDownloader/MaxPackageSize (service INI, MiB): a package that passes it is stopped. The
    // default holds some ten hours of video at 4.5 Mbit/s.
    qint64 maxPackageBytes = qint64(20480) * 1024 * 1024;
    // FileDownloader/FreeSpaceReserve (service INI, MiB): a download that would leave less free
    // on the export folder's file system is stopped (room for the metadata, CSV and log files
    // and the job databases that share it). 0: only a full disk stops it.
    qint64 freeSpaceReserveBytes = qint64(1024) * 1024 * 1024;
    // Connection/TlsCaFile and Connection/InsecureSkipTlsVerification, as the SOAP session
    // reads them.
    Soap::TlsOptions tls;

    using Lookup = std::function<QString(const QString& name, const QString& defaultValue)>;
    // The settings through the lookups (the job configuration's global settings and the service
    // INI file); texts that are no positive number (for the reserve: no number from 0) read as the
    // default.
    static FileDownloaderSettings read(const Lookup& global, const Lookup& service = {});
};

// Fetches one exported package over HTTPS into a file of the export folder. The body streams
// into a temporary file beside the target, which replaces the target only when the whole body
// (as many bytes as Content-Length says) is on disk. Only a 2xx answer with a body that is not
// empty and not a web page (a login or error page of the server or of a proxy before it), and
// that begins as the format asked for, is a package: any other answer fails with its status or
// cause, and any failure leaves an earlier file as it was.
// The server's certificate is checked like the SOAP session's; at most five redirects are
// followed, one by one, only to the host of the download URL or the configured recording system.
// Lives in a thread of its own; the outcome of every startDownload reaches the callback exactly
// once, on that thread.
class FileDownloader : public QObject
{
    Q_OBJECT

public:
    using ResultCallback = std::function<void(const DLResult& result)>;

    // `settings` is the job configuration's global getter, `serviceSettings` the service INI
    // file's (empty: every setting its default).
    FileDownloader(ResultCallback callback, FileDownloaderSettings::Lookup settings = {},
                   FileDownloaderSettings::Lookup serviceSettings = {});
    ~FileDownloader() override;

    // Sends every download through the proxy.
    void setProxy(const QNetworkProxy& proxy);
    // Makes a downloader with the proxy it must use.
    using Factory = std::function<QObject*(ResultCallback, const std::optional<QNetworkProxy>& proxy)>;
    // The worker's downloader factory: downloaders with the global and the service settings.
    static Factory factory(FileDownloaderSettings::Lookup settings,
                           FileDownloaderSettings::Lookup serviceSettings = {});

    // Starts the download of `url` into `fileName` plus the package's suffix (the "file" query
    // item's, or the URL's file name's). Ends an earlier download first. `expectedFormat` ("wav",
    // "mp3" or "mp4") is the format the package must be; empty: any package. `base` is the folder
    // the file lies below, taken as given (the export folder; empty: the file's own folder), the
    // folders between it and the file are entered without following a link (SharedPlace), and
    // `place` names it in a refusal (empty: "the export folder").
    Q_INVOKABLE void startDownload(QUrl url, QString fileName, QString expectedFormat = QString(),
                                   QString base = QString(), QString place = QString());

    // The logger "FileDownloader", found or made on first use.
    virtual Zor::LogObject* logObject();
    // Empty: the lines carry the logger's name alone.
    virtual const Zor::String& logHeader() const;

    // The target name of a download: fileName + "." + the suffix the URL names.
    static QString targetName(const QUrl& url, const QString& fileName);
    // The URL as log lines and messages show it: session, token and licence values masked.
    static QString maskedUrl(const QUrl& url);
    // Why a body that begins with `start`, answered with the Content-Type `contentType` and the
    // Content-Encoding `contentEncoding`, is not the package of `expectedFormat` (see
    // startDownload); empty when it may be.
    static QString notAPackage(const QByteArray& start, const QString& contentType,
                               const QString& expectedFormat, const QByteArray& contentEncoding = {});

signals:
    // The body of a download that succeeds so far has begun to arrive; once per download.
    void packageArriving(QString fileName);

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void readData();
    void finishDownload();

private:
    // Sends the request for the current hop of the download.
    void sendRequest(const QUrl& url);
    // Follows the redirect the reply answered with, or ends the download; true when it did either.
    bool followRedirect(int status);
    // The redirects so far, for a failure's text: how many, of which statuses, the last to where.
    QString redirectsText() const;
    // Ends the download as failed when the first bytes of the body are no package. True when it did.
    bool refusedAtStart(const QByteArray& start);
    // Ends a download still under way as failed, and lets its reply and file go.
    void abortDownload();
    // Lets the reply go: disconnected and deleted later, which ends it where it still runs.
    void releaseReply();
    // Stops the reply's and the idle limit's timers.
    void stopReplyTimer();
    int idleLimitMs() const;
    void discardFile();
    void finish(bool succeeded, const QString& error);
    bool writeChunk(const QByteArray& bytes);
    // Ends the download as failed when `received` bytes pass the size limit, or when the free
    // space (looked at once per s_spaceCheckBytes written) would fall below the reserve. True
    // when it did.
    bool stoppedAtBound(qint64 received);
    // Why a redirect to `target` is not followed; empty when it is.
    QString redirectRefusal(const QUrl& target) const;
    // The failure of an answer with an HTTP status that is no package's.
    QString statusFailure(int status) const;
    // The certificates of the configured CA file, read once per downloader and file name.
    const QList<QSslCertificate>& authorities(const QString& caFile);

    Zor::IRefObject<Zor::LogObject> m_logger;
    QNetworkAccessManager* m_network;
    QUrl m_url;
    // The request of the download; each hop of a redirect sends it to the hop's URL.
    QNetworkRequest m_request;
    QUrl m_hopUrl;
    // "wav", "mp3", "mp4", or empty.
    QString m_expectedFormat;
    // The start of the body has been looked at.
    bool m_startChecked = false;
    // Writes into a temporary file beside the target, renamed over it by commit.
    std::unique_ptr<DownloadFile> m_file;
    QString m_targetName;
    QPointer<QNetworkReply> m_reply;
    int m_timerId = 0;
    // The idle limit: the timer fires when the limit would be reached if nothing had arrived
    // since its start, and then looks at the time since the last data. Qt's own transfer timeout
    // would restart a timer for every network chunk, which wakes both threads each time.
    int m_idleTimerId = 0;
    QElapsedTimer m_sinceData;
    bool m_fileExisted = false;
    bool m_writeFailed = false;
    QString m_writeError;
    // Redirects followed; past s_maxRedirects the download fails.
    static constexpr int s_maxRedirects = 5;
    // The status of each redirect answer, and the last one's target.
    QList<int> m_redirectStatuses;
    QUrl m_lastRedirectTarget;
    bool m_finished = true;
    bool m_arrivalTold = false;
    qint64 m_bytesWritten = 0;
    // The reply's Content-Length: NotRead until its body begins, NotAnnounced without one.
    static constexpr qint64 NotRead = -2;
    static constexpr qint64 NotAnnounced = -1;
    qint64 m_announcedLength = NotRead;
    // The bytes written at which the free space is looked at next.
    qint64 m_nextSpaceCheck = 0;
    FileDownloaderSettings m_settings;
    QString m_authoritiesFile;
    QList<QSslCertificate> m_authorities;
    Zor::String m_logHeader;
    ResultCallback m_callback;
    FileDownloaderSettings::Lookup m_lookup;
    FileDownloaderSettings::Lookup m_serviceLookup;
};

} // namespace Zor::Vyr
