/*
 * Carries out blob operations as signed HTTPS requests, with retries, inside one thread. An
 * operation is entered in m_operations, described as one or more BlobCalls and passed to send(),
 * which signs, sends and repeats a call until it has a final answer for the callback. The callback
 * turns that answer into a BlobResult, and finish() closes the operation and reports it once.
 * Large files take a longer path: pumpBlocks() keeps several blocks under way and commitBlocks()
 * joins them into the blob. The shared state has no locks, so the operations must be started and
 * cancelled in the worker's thread.
 */
#include "AzureBlobWorker.h"

#include <Zor/Vyr/Azure/AzureSharedKey.h>

#include <QDateTime>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

namespace Zor::Vyr::Azure
{

namespace
{

// The C locale gives the English day and month names that HTTP dates require, whatever the user's
// language. "GMT" is literal text here, so the time must be taken in UTC.
QByteArray httpDate()
{
    return QLocale::c()
        .toString(QDateTime::currentDateTimeUtc(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
        .toLatin1();
}

QByteArray md5Base64(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toBase64();
}

// Picks the answers that may change on a later try: 503 and 429 are repeated, while 404 is final.
// 501 and 505 are left out because the server lacks the feature or protocol version, which waiting
// does not mend.
bool retryableStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status != 501 && status != 505);
}

// Consulted only when no HTTP status arrived. Failures outside the list, such as a refused
// connection, an unknown host or a failed TLS handshake, are reported at once.
bool retryableNetworkError(QNetworkReply::NetworkError error)
{
    switch (error)
    {
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // the transfer time-out aborts this way
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyTimeoutError:
        return true;
    default:
        return false;
    }
}

BlobError localError(const QString& code, const QString& message)
{
    BlobError error;
    error.code = code;
    error.message = message;
    return error;
}

} // namespace

BlobWorker::BlobWorker(const AzureAccount& account, const BlobClientOptions& options)
    : m_account(account), m_options(options)
{
    m_ssl = QSslConfiguration::defaultConfiguration();
    // The system's authorities plus the configured ones; checks of chain and host name stay on.
    QList<QSslCertificate> authorities = QSslConfiguration::systemCaCertificates();
    if (!m_options.caFile.isEmpty())
    {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(m_options.caFile, QSsl::Pem);
        // A constructor has no result to report through, so the text is kept and each operation
        // fails with it as "TlsError" before sending a request.
        if (extra.isEmpty())
            m_sslSetupError =
                QStringLiteral("Cannot read certificate authorities from '%1'").arg(m_options.caFile);
        authorities += extra;
    }
    m_ssl.setCaCertificates(authorities);
    m_ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // With no request allowed in flight, pumpBlocks() would send nothing and the upload would
    // never end.
    if (m_options.parallelRequests < 1)
        m_options.parallelRequests = 1;
    // The lower bound also keeps the block count's division in uploadFile() away from zero.
    if (m_options.blockSize < 1024)
        m_options.blockSize = 1024;
}

BlobWorker::~BlobWorker()
{
    shutdown();
}

QNetworkAccessManager* BlobWorker::manager()
{
    // Created on first use and not in the constructor, which runs before the worker is moved: the
    // manager has to be made in the thread that uses it.
    if (!m_manager)
    {
        m_manager = new QNetworkAccessManager(this);
        // The signature covers the URL, so a redirect cannot simply be followed with the same
        // headers. A 3xx answer goes back to the callback, which reports it as an error.
        m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_manager->setAutoDeleteReplies(false);
    }
    return m_manager;
}

QString BlobWorker::blockId(int index) const
{
    // Every id of a blob must have the same length: "blk-" and eight digits.
    return QString::fromLatin1(
        QByteArray("blk-" + QByteArray::number(index).rightJustified(8, '0')).toBase64());
}

void BlobWorker::send(const std::shared_ptr<BlobOperation>& op, const BlobCall& call,
                      std::function<void(const BlobResponse&)> done, int attempt)
{
    // A retry timer can fire after the operation has failed or been cancelled; nothing more may be
    // sent then.
    if (op->finished)
        return;
    QByteArray query;
    for (const auto& [name, value] : call.query)
    {
        if (!query.isEmpty())
            query += '&';
        query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    // The endpoint supplies only scheme, host and port here, so call.path has to hold the complete
    // path, including any path of the endpoint. Joining encoded bytes keeps the escapes as they
    // are: a "/" inside a Base64 block id stays "%2F".
    const QByteArray encoded =
        m_account.blobEndpoint.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) +
        call.path + (query.isEmpty() ? QByteArray() : '?' + query);
    const QUrl url = QUrl::fromEncoded(encoded, QUrl::StrictMode);

    // Each attempt passes through here again, so a retry gets a fresh date and a new signature
    // instead of one that has aged during the delay.
    SignedRequest signedRequest;
    signedRequest.method = call.method;
    signedRequest.url = url;
    signedRequest.headers = call.headers;
    signedRequest.headers.append({"x-ms-date", httpDate()});
    signedRequest.headers.append({"x-ms-version", m_options.apiVersion.toLatin1()});
    signedRequest.contentLength = call.body.size();

    QNetworkRequest request(url);
    // The headers sent are taken from the signed list, because the service computes the signature
    // from what it receives. A further "x-ms-" header must therefore be added to signedRequest and
    // not to the request alone.
    for (const auto& [name, value] : signedRequest.headers)
        request.setRawHeader(name, value);
    request.setRawHeader("Authorization",
                         sharedKeyAuthorization(m_account.accountName, m_account.accountKey, signedRequest));
    if (call.method != "HEAD" && call.method != "GET")
        request.setHeader(QNetworkRequest::ContentLengthHeader, call.body.size());
    request.setSslConfiguration(m_ssl);
    request.setTransferTimeout(m_options.requestTimeoutMs);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply = nullptr;
    if (call.method == "HEAD")
        reply = manager()->head(request);
    else if (call.method == "GET")
        reply = manager()->get(request);
    else if (call.method == "PUT")
        reply = manager()->put(request, call.body);
    else
        reply = manager()->sendCustomRequest(request, call.method, call.body);
    // Kept so that finish() can abort the requests still running when the operation ends early.
    op->replies.insert(reply);

    QObject::connect(
        reply, &QNetworkReply::finished, this,
        [this, op, call, done, attempt, reply]()
        {
            op->replies.remove(reply);
            reply->deleteLater();
            // finish() marks the operation before it aborts its replies, so an aborted request
            // stops here and is neither retried nor reported as a time-out.
            if (op->finished)
                return;
            BlobResponse response;
            response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            response.body = reply->readAll();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                response.headers.insert(name.toLower(), value);
            response.networkError = reply->error();
            response.networkErrorText = reply->errorString();
            response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();

            // An HTTP status, if there is one, decides alone; the network error counts only when
            // the status is 0. Attempts start at 0, so a maxRetries of 3 allows four requests in
            // all.
            const bool retry = attempt < m_options.maxRetries &&
                               (response.status ? retryableStatus(response.status)
                                                : retryableNetworkError(response.networkError));
            if (!retry)
            {
                response.retries = attempt;
                done(response);
                return;
            }
            // The delay doubles with each attempt up to the limit: a retryDelayMs of 500 gives
            // 500, 1000, 2000 and so on. Capping the shift at 20 keeps the 64-bit value from
            // overflowing at high attempt numbers.
            qint64 delay =
                qMin<qint64>(m_options.maxRetryDelayMs, qint64(m_options.retryDelayMs) << qMin(attempt, 20));
            bool hasRetryAfter = false;
            const int retryAfter = response.headers.value("retry-after").toInt(&hasRetryAfter);
            // A Retry-After in seconds replaces the computed delay but stays under the same limit.
            // The header's date form does not convert to a number and leaves the delay unchanged.
            if (hasRetryAfter && retryAfter >= 0)
                delay = qMin<qint64>(m_options.maxRetryDelayMs, qint64(retryAfter) * 1000);
            // Adds a random share of up to a quarter so that blocks that failed together do not
            // all return together: 4000 ms becomes 4000 to 5000 ms. This comes after the limit, so
            // the wait can exceed maxRetryDelayMs by that quarter.
            delay += QRandomGenerator::global()->bounded(int(delay / 4) + 1);
            ++op->retries;
            // With the worker as context object, the timer is dropped if the worker is destroyed
            // first.
            QTimer::singleShot(int(delay), this,
                               [this, op, call, done, attempt]() { send(op, call, done, attempt + 1); });
        });
}

BlobError BlobWorker::errorOf(const BlobResponse& response) const
{
    BlobError error;
    error.httpStatus = response.status;
    if (response.status == 0)
    {
        const bool tls = response.networkError == QNetworkReply::SslHandshakeFailedError;
        // The transfer time-out shows up as a cancelled request. Aborts made by finish() do not
        // reach this point, since send() drops them.
        error.code = response.networkError == QNetworkReply::OperationCanceledError
                         ? QStringLiteral("Timeout")
                         : (tls ? QStringLiteral("TlsError") : QStringLiteral("NetworkError"));
        error.message = response.networkErrorText;
        return error;
    }
    // The header comes first because the answer to a HEAD request has no body. The XML body only
    // fills in what is still absent.
    error.code = QString::fromUtf8(response.headers.value("x-ms-error-code"));
    if (!response.body.isEmpty())
    {
        QXmlStreamReader xml(response.body);
        QString element;
        // Broken XML or a body that is not XML puts the reader into its error state, which also
        // ends the loop; what was found before that is kept.
        while (!xml.atEnd())
        {
            const QXmlStreamReader::TokenType token = xml.readNext();
            if (token == QXmlStreamReader::StartElement)
                element = xml.name().toString();
            else if (token == QXmlStreamReader::Characters && !xml.isWhitespace())
            {
                if (element == QLatin1String("Code") && error.code.isEmpty())
                    error.code = xml.text().toString().trimmed();
                else if (element == QLatin1String("Message") && error.message.isEmpty())
                    error.message =
                        xml.text().toString().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
            }
            else if (token == QXmlStreamReader::EndElement)
                element.clear();
        }
    }
    if (error.code.isEmpty())
        error.code = QStringLiteral("HttpError");
    if (error.message.isEmpty())
        error.message = response.reasonPhrase;
    return error;
}

void BlobWorker::finish(const std::shared_ptr<BlobOperation>& op, const BlobResult& result)
{
    // The first outcome wins. When several blocks fail, the later failures end here and the
    // handler is not called again.
    if (op->finished)
        return;
    op->finished = true;
    for (QNetworkReply* reply : std::as_const(op->replies))
        reply->abort();
    op->replies.clear();
    op->file.reset();
    m_operations.erase(op->id);
    BlobResult final = result;
    // The count covers the whole operation, so for a large file it adds up the retries of its
    // blocks and of the final commit.
    final.retries = op->retries;
    if (op->complete)
        op->complete(final);
}

void BlobWorker::fail(const std::shared_ptr<BlobOperation>& op, const BlobError& error)
{
    BlobResult result;
    result.error = error;
    finish(op, result);
}

void BlobWorker::containerExists(std::shared_ptr<BlobOperation> op)
{
    // Registered before the first check, so that cancel() and shutdown() can find the operation
    // and finish() has an entry to remove.
    m_operations[op->id] = op;
    if (!m_sslSetupError.isEmpty())
        return fail(op, localError(QStringLiteral("TlsError"), m_sslSetupError));
    BlobCall call;
    call.method = "HEAD";
    call.path = encodedBlobPath(m_account.blobEndpoint, op->container);
    call.query = {{QStringLiteral("restype"), QStringLiteral("container")}};
    send(op, call,
         [this, op](const BlobResponse& response)
         {
             BlobResult result;
             // A 404 is a valid answer to the question and not an error: ok is true and value is
             // false. Other statuses, such as 403, leave the question open and become errors.
             if (response.status == 200 || response.status == 404)
             {
                 result.ok = true;
                 result.value = response.status == 200;
             }
             else
                 result.error = errorOf(response);
             finish(op, result);
         });
}

void BlobWorker::createContainer(std::shared_ptr<BlobOperation> op)
{
    m_operations[op->id] = op;
    if (!m_sslSetupError.isEmpty())
        return fail(op, localError(QStringLiteral("TlsError"), m_sslSetupError));
    BlobCall call;
    call.method = "PUT";
    call.path = encodedBlobPath(m_account.blobEndpoint, op->container);
    call.query = {{QStringLiteral("restype"), QStringLiteral("container")}};
    send(op, call,
         [this, op](const BlobResponse& response)
         {
             BlobResult result;
             const BlobError error = errorOf(response);
             if (response.status == 201)
             {
                 result.ok = true;
                 result.value = true;
             }
             else if (response.status == 409 && error.code == QLatin1String("ContainerAlreadyExists"))
                 result.ok = true;
             else
                 result.error = error;
             finish(op, result);
         });
}

void BlobWorker::uploadFile(std::shared_ptr<BlobOperation> op, const QString& path)
{
    m_operations[op->id] = op;
    if (!m_sslSetupError.isEmpty())
        return fail(op, localError(QStringLiteral("TlsError"), m_sslSetupError));
    op->file = std::make_unique<QFile>(path);
    if (!op->file->open(QIODevice::ReadOnly))
        return fail(op,
                    localError(QStringLiteral("FileError"),
                               QStringLiteral("Cannot open '%1': %2").arg(path, op->file->errorString())));
    op->size = op->file->size();
    // Files up to the limit, empty ones included, are read into memory and sent in one request.
    // Content-MD5 lets the service refuse a body damaged on the way.
    if (op->size <= m_options.singleUploadLimit)
    {
        const QByteArray data = op->file->readAll();
        if (data.size() != op->size)
            return fail(
                op, localError(QStringLiteral("FileError"),
                               QStringLiteral("Cannot read '%1': %2").arg(path, op->file->errorString())));
        op->file.reset();
        BlobCall call;
        call.method = "PUT";
        call.path = encodedBlobPath(m_account.blobEndpoint, op->container, op->blobName);
        call.headers = {{"Content-MD5", md5Base64(data)},
                        {"Content-Type", "application/octet-stream"},
                        {"x-ms-blob-type", "BlockBlob"}};
        call.body = data;
        send(op, call,
             [this, op](const BlobResponse& response)
             {
                 BlobResult result;
                 if (response.status == 201)
                     result.ok = true;
                 else
                     result.error = errorOf(response);
                 finish(op, result);
             });
        return;
    }
    // Rounds up so that a shorter last block is counted: 10 MiB in blocks of 4 MiB gives 3 blocks
    // of 4, 4 and 2 MiB.
    op->blockCount = int((op->size + m_options.blockSize - 1) / m_options.blockSize);
    if (op->blockCount > 50000)
        return fail(op, localError(QStringLiteral("InvalidArgument"),
                                   QStringLiteral("'%1' needs more than 50000 blocks").arg(path)));
    pumpBlocks(op);
}

void BlobWorker::pumpBlocks(const std::shared_ptr<BlobOperation>& op)
{
    // Called once to start and again after each stored block, this fills the free places up to
    // parallelRequests. A block waiting for its retry keeps its place, so the block data held in
    // memory stays bounded. For the 10 MiB example, index 2 starts at 8 MiB and has min(4, 2) = 2
    // MiB left.
    while (!op->finished && op->blocksInFlight < m_options.parallelRequests && op->nextBlock < op->blockCount)
    {
        const int index = op->nextBlock++;
        const qint64 offset = qint64(index) * m_options.blockSize;
        const qint64 length = qMin(m_options.blockSize, op->size - offset);
        // Blocks are read in order, so the file's digest grows as they go.
        QByteArray data(length, Qt::Uninitialized);
        if (!op->file->seek(offset) || op->file->read(data.data(), length) != length)
            return fail(op, localError(QStringLiteral("FileError"),
                                       QStringLiteral("Cannot read '%1': %2")
                                           .arg(op->file->fileName(), op->file->errorString())));
        op->fileMd5.addData(data);
        BlobCall call;
        call.method = "PUT";
        call.path = encodedBlobPath(m_account.blobEndpoint, op->container, op->blobName);
        call.query = {{QStringLiteral("comp"), QStringLiteral("block")},
                      {QStringLiteral("blockid"), blockId(index)}};
        call.headers = {{"Content-MD5", md5Base64(data)}, {"Content-Type", "application/octet-stream"}};
        call.body = std::move(data);
        ++op->blocksInFlight;
        send(op, call,
             [this, op](const BlobResponse& response)
             {
                 // Runs once per block, after its retries. One block that fails for good ends the
                 // whole upload, and finish() aborts the others.
                 --op->blocksInFlight;
                 if (response.status != 201)
                     return fail(op, errorOf(response));
                 ++op->blocksDone;
                 // Blocks may complete in a different order, so the commit waits for the number
                 // stored and not for the last index to be sent.
                 if (op->blocksDone == op->blockCount)
                     commitBlocks(op);
                 else
                     pumpBlocks(op);
             });
    }
}

void BlobWorker::commitBlocks(const std::shared_ptr<BlobOperation>& op)
{
    // Without a block list the blocks sent so far do not become part of the blob, so failing here
    // leaves an existing blob as it was.
    if (op->file->size() != op->size)
        return fail(
            op, localError(QStringLiteral("FileError"),
                           QStringLiteral("'%1' changed while it was uploaded").arg(op->file->fileName())));
    op->file.reset();
    QByteArray list = "<?xml version=\"1.0\" encoding=\"utf-8\"?><BlockList>";
    // The order of this list, not the order of arrival, sets the order of the blob's content.
    for (int i = 0; i < op->blockCount; ++i)
        list += "<Latest>" + blockId(i).toLatin1() + "</Latest>";
    list += "</BlockList>";
    BlobCall call;
    call.method = "PUT";
    call.path = encodedBlobPath(m_account.blobEndpoint, op->container, op->blobName);
    call.query = {{QStringLiteral("comp"), QStringLiteral("blocklist")}};
    // Content-MD5 covers only this XML list. The digest of the whole file, gathered in
    // pumpBlocks(), goes into its own header and is stored with the blob.
    call.headers = {{"Content-MD5", md5Base64(list)},
                    {"Content-Type", "application/xml"},
                    {"x-ms-blob-content-md5", op->fileMd5.result().toBase64()},
                    {"x-ms-blob-content-type", "application/octet-stream"}};
    call.body = list;
    send(op, call,
         [this, op](const BlobResponse& response)
         {
             BlobResult result;
             if (response.status == 201)
                 result.ok = true;
             else
                 result.error = errorOf(response);
             finish(op, result);
         });
}

void BlobWorker::cancel(quint64 id)
{
    const auto it = m_operations.find(id);
    // An unknown id is normal: the operation may have finished while the cancel request was still
    // queued.
    if (it == m_operations.end())
        return;
    // A copy of the pointer is needed, because finish() erases the map entry that would otherwise
    // be the last owner while still using the operation.
    std::shared_ptr<BlobOperation> op = it->second;
    op->complete = nullptr;
    fail(op, localError(QStringLiteral("Cancelled"), QStringLiteral("cancelled")));
}

void BlobWorker::shutdown()
{
    // finish() removes each entry, so the loop takes the first one anew instead of holding an
    // iterator. A second call, as from the destructor, finds an empty map.
    while (!m_operations.empty())
        cancel(m_operations.begin()->first);
}

} // namespace Zor::Vyr::Azure
