#pragma once

#include <Zor/Vyr/Azure/AzureConnectionString.h>

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

QT_BEGIN_NAMESPACE
class QObject;
class QThread;
QT_END_NAMESPACE

namespace Zor::Vyr::Azure
{

class BlobWorker;

// What went wrong with a request to the blob service. The texts come from the service's answer
// (x-ms-error-code, the XML error body) or from the network layer; they never hold the key.
struct BlobError
{
    // HTTP status of the last answer; 0 when none came.
    int httpStatus = 0;
    // The service's error code ("AuthenticationFailed"), or for failures without an answer one of
    // "NetworkError", "TlsError", "Timeout", "Cancelled", "FileError", "InvalidArgument".
    QString code;
    // The first line of the service's message, or the local reason.
    QString message;

    // "<status> <code>: <message>" (without the status when there was no answer).
    QString text() const;
};

// The outcome of one operation.
struct BlobResult
{
    bool ok = false;
    // containerExists: whether it exists; createContainerIfNotExists: whether it was created now.
    bool value = false;
    // Set when ok is false.
    BlobError error;
    // Requests sent again after a failure that may pass on a later try.
    int retries = 0;
};

struct BlobClientOptions
{
    // A PEM file of further certificate authorities (an emulator's); the system's are always used.
    QString caFile;
    // The service version sent as x-ms-version.
    QString apiVersion = QStringLiteral("2020-10-02");
    // A request that moves no byte for this long fails (and may be tried again).
    int requestTimeoutMs = 60000;
    // How often a request is sent again after 408, 429, a 5xx answer or a broken connection.
    int maxRetries = 4;
    // First wait before a new try; doubled for each further one, up to maxRetryDelayMs.
    int retryDelayMs = 500;
    int maxRetryDelayMs = 8000;
    // Files up to this size go up in one Put Blob; larger ones in blocks.
    qint64 singleUploadLimit = 32ll * 1024 * 1024;
    // Size of one block of a large file.
    qint64 blockSize = 8ll * 1024 * 1024;
    // Blocks on the way at the same time.
    int parallelRequests = 4;
};

// A small client of the Azure Blob Storage REST interface: containers (exists, create) and block
// blobs uploaded from files, signed with Shared Key, over TLS with verified certificates. Its
// network calls run in a thread of its own; every method may be called from any other thread.
//
// The asynchronous forms hand their result to the handler in the thread of `context` (a queued
// call; dropped when context is gone by then), or in the client's own thread when context is
// null. The blocking forms wait for the result without running an event loop in the caller's
// thread, at most the given time; they must not be called from the client's own thread.
class BlobClient
{
public:
    using Handler = std::function<void(const BlobResult&)>;

    // A client for the account; its thread starts at once.
    explicit BlobClient(const AzureAccount& account, const BlobClientOptions& options = BlobClientOptions());
    // Aborts what is on the way (no handler is called any more) and ends the thread.
    ~BlobClient();
    BlobClient(const BlobClient&) = delete;
    BlobClient& operator=(const BlobClient&) = delete;

    const AzureAccount& account() const { return m_account; }

    // HEAD ?restype=container: value tells whether the container exists.
    void containerExistsAsync(const QString& container, QObject* context, Handler handler);
    // PUT ?restype=container without public access: value true when it was created, false when
    // it existed already (409 ContainerAlreadyExists); both are success.
    void createContainerIfNotExistsAsync(const QString& container, QObject* context, Handler handler);
    // Uploads the file as a block blob, replacing a blob of that name: one Put Blob for a small
    // file, otherwise Put Block for each block (read from the file as it goes) and Put Block
    // List. Every request carries the Content-MD5 of its body, and the blob gets the MD5 of the
    // whole file.
    void uploadFileAsync(const QString& container, const QString& blobName, const QString& path,
                         QObject* context, Handler handler);

    // The blocking forms of the three.
    BlobResult containerExists(const QString& container, int timeoutMs);
    BlobResult createContainerIfNotExists(const QString& container, int timeoutMs);
    BlobResult uploadFile(const QString& container, const QString& blobName, const QString& path,
                          int timeoutMs);

    // The rules of container names: 3 to 63 lower-case letters, digits and single "-" between
    // them. False with the reason in error.
    static bool isValidContainerName(const QString& name, QString* error = nullptr);

private:
    enum class Kind
    {
        Exists,
        Create,
        Upload
    };
    void post(Kind kind, const QString& container, const QString& blobName, const QString& path,
              QObject* context, Handler handler, quint64 id);
    BlobResult wait(Kind kind, const QString& container, const QString& blobName, const QString& path,
                    int timeoutMs);

    AzureAccount m_account;
    BlobClientOptions m_options;
    std::unique_ptr<QThread> m_thread;
    BlobWorker* m_worker = nullptr;
    std::atomic<quint64> m_nextId{1};
};

} // namespace Zor::Vyr::Azure
