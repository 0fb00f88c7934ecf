#pragma once

#include <Zor/Vyr/Azure/AzureBlobClient.h>

#include <QCryptographicHash>
#include <QFile>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QSet>
#include <QSslConfiguration>

#include <functional>
#include <map>
#include <memory>

QT_BEGIN_NAMESPACE
class QNetworkAccessManager;
QT_END_NAMESPACE

namespace Zor::Vyr::Azure
{

// One HTTP request of an operation, before signing.
struct BlobCall
{
    QByteArray method;
    // Percent-encoded path.
    QByteArray path;
    // Query items with their plain values (encoded when the URL is made).
    QList<QPair<QString, QString>> query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// An answer, or the failure to get one.
struct BlobResponse
{
    int status = 0;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers; // lower-case names
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString networkErrorText;
    QString reasonPhrase;
    int retries = 0;
};

// State of one operation of the client; lives in the worker's thread.
struct BlobOperation
{
    quint64 id = 0;
    bool finished = false;
    int retries = 0;
    std::function<void(const BlobResult&)> complete;
    QSet<QNetworkReply*> replies;

    // Upload of a large file.
    std::unique_ptr<QFile> file;
    qint64 size = 0;
    int blockCount = 0;
    int nextBlock = 0;
    int blocksInFlight = 0;
    int blocksDone = 0;
    QCryptographicHash fileMd5{QCryptographicHash::Md5};
    QString container;
    QString blobName;
};

// The client's network side: owns the network access manager and runs every request in the
// client's own thread.
class BlobWorker : public QObject
{
    Q_OBJECT

public:
    BlobWorker(const AzureAccount& account, const BlobClientOptions& options);
    ~BlobWorker() override;

    // These run in the worker's thread.
    void containerExists(std::shared_ptr<BlobOperation> op);
    void createContainer(std::shared_ptr<BlobOperation> op);
    void uploadFile(std::shared_ptr<BlobOperation> op, const QString& path);
    // Ends the operation with a "Cancelled" error that nobody hears: its handler is dropped.
    void cancel(quint64 id);
    // Aborts every operation without calling handlers.
    void shutdown();

private:
    void send(const std::shared_ptr<BlobOperation>& op, const BlobCall& call,
              std::function<void(const BlobResponse&)> done, int attempt = 0);
    void finish(const std::shared_ptr<BlobOperation>& op, const BlobResult& result);
    void fail(const std::shared_ptr<BlobOperation>& op, const BlobError& error);
    void pumpBlocks(const std::shared_ptr<BlobOperation>& op);
    void commitBlocks(const std::shared_ptr<BlobOperation>& op);
    QNetworkAccessManager* manager();
    BlobError errorOf(const BlobResponse& response) const;
    QString blockId(int index) const;

    AzureAccount m_account;
    BlobClientOptions m_options;
    QSslConfiguration m_ssl;
    QString m_sslSetupError;
    QNetworkAccessManager* m_manager = nullptr;
    std::map<quint64, std::shared_ptr<BlobOperation>> m_operations;
};

} // namespace Zor::Vyr::Azure
