/*
 * Offers container checks, container creation and file uploads as asynchronous and as blocking
 * calls, while the work runs on a private thread. Both kinds go through post(), which packs the
 * request into a BlobOperation and queues it to the BlobWorker on that thread. The outcome returns
 * through the operation's handler: in the context object's thread for asynchronous callers that
 * give one, through a condition variable for blocking callers. The destructor queues the worker's
 * shutdown behind the calls already posted and then waits for the thread.
 */
#include <Zor/Vyr/Azure/AzureBlobClient.h>

#include "AzureBlobWorker.h"

#include <QPointer>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Zor::Vyr::Azure
{

QString BlobError::text() const
{
    // Status 403 with code "AuthenticationFailed" and message "denied" gives "403
    // AuthenticationFailed: denied"; without an HTTP status the text starts at the code.
    QString text;
    if (httpStatus > 0)
        text = QString::number(httpStatus) + QLatin1Char(' ');
    text += code;
    if (!message.isEmpty())
        text += QStringLiteral(": ") + message;
    return text;
}

BlobClient::BlobClient(const AzureAccount& account, const BlobClientOptions& options)
    : m_account(account), m_options(options), m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("AzureBlobClient"));
    // The worker gets no parent, because Qt refuses to move an object that has one to another
    // thread; the destructor therefore has to delete it.
    m_worker = new BlobWorker(m_account, m_options);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

BlobClient::~BlobClient()
{
    BlobWorker* worker = m_worker;
    // The worker is deleted inside its own thread, since its network manager, replies and timers
    // belong there. quit() then ends the event loop, which lets the wait below return.
    QMetaObject::invokeMethod(
        worker,
        [worker]()
        {
            worker->shutdown();
            delete worker;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Aborting replies and closing a file take moments; the limit only guards against a hang.
    if (!m_thread->wait(QDeadlineTimer(60000)))
        qWarning("The Azure blob client's thread did not end within 60 s");
}

// The error pointer may be null. The first broken rule is the one reported: "ab" fails on its
// length, "My-logs" on its capital and "a--b" only on the last test.
bool BlobClient::isValidContainerName(const QString& name, QString* error)
{
    auto refuse = [&](const QString& why)
    {
        if (error)
            *error = QStringLiteral("The container name '%1' %2").arg(name, why);
        return false;
    };
    if (name.isEmpty())
        return refuse(QStringLiteral("is empty"));
    if (name.size() < 3 || name.size() > 63)
        return refuse(QStringLiteral("must have 3 to 63 characters"));
    for (const QChar c : name)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-')))
            return refuse(QStringLiteral("may hold only lower-case letters, digits and '-'"));
    if (name.startsWith(QLatin1Char('-')) || name.endsWith(QLatin1Char('-')) ||
        name.contains(QStringLiteral("--")))
        return refuse(QStringLiteral("must start and end with a letter or digit and have no '--'"));
    return true;
}

void BlobClient::post(Kind kind, const QString& container, const QString& blobName, const QString& path,
                      QObject* context, Handler handler, quint64 id)
{
    auto op = std::make_shared<BlobOperation>();
    op->id = id;
    op->container = container;
    op->blobName = blobName;
    // With a context, the worker's thread only posts the handler to the context's thread, and a
    // context already destroyed gets no call. Without one, the handler runs directly in the
    // worker's thread and holds up other operations while it runs; wait() uses this path.
    if (context)
    {
        QPointer<QObject> target(context);
        op->complete = [target, handler](const BlobResult& result)
        {
            if (target)
                QMetaObject::invokeMethod(
                    target.data(), [handler, result]() { handler(result); }, Qt::QueuedConnection);
        };
    }
    else
        op->complete = handler;

    BlobWorker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, op, kind, path]()
        {
            switch (kind)
            {
            case Kind::Exists:
                worker->containerExists(op);
                break;
            case Kind::Create:
                worker->createContainer(op);
                break;
            case Kind::Upload:
                worker->uploadFile(op, path);
                break;
            }
        },
        Qt::QueuedConnection);
}

void BlobClient::containerExistsAsync(const QString& container, QObject* context, Handler handler)
{
    post(Kind::Exists, container, QString(), QString(), context, std::move(handler), m_nextId++);
}

void BlobClient::createContainerIfNotExistsAsync(const QString& container, QObject* context, Handler handler)
{
    post(Kind::Create, container, QString(), QString(), context, std::move(handler), m_nextId++);
}

void BlobClient::uploadFileAsync(const QString& container, const QString& blobName, const QString& path,
                                 QObject* context, Handler handler)
{
    post(Kind::Upload, container, blobName, path, context, std::move(handler), m_nextId++);
}

BlobResult BlobClient::wait(Kind kind, const QString& container, const QString& blobName, const QString& path,
                            int timeoutMs)
{
    BlobResult result;
    if (QThread::currentThread() == m_thread.get())
    {
        result.error.code = QStringLiteral("InvalidArgument");
        result.error.message = QStringLiteral("a blocking call from the client's own thread would never end");
        return result;
    }
    struct Waiter
    {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        BlobResult result;
    };
    // Shared with the handler, because after a time-out this function returns while the operation
    // may still be about to call it.
    auto waiter = std::make_shared<Waiter>();
    // The id is drawn here and not left to post()'s caller list, so that a time-out can name this
    // operation to cancel().
    const quint64 id = m_nextId++;
    post(
        kind, container, blobName, path, nullptr,
        [waiter](const BlobResult& outcome)
        {
            std::lock_guard<std::mutex> guard(waiter->mutex);
            waiter->result = outcome;
            waiter->finished = true;
            waiter->done.notify_all();
        },
        id);
    std::unique_lock<std::mutex> lock(waiter->mutex);
    // The predicate covers a result that came in before the wait began, as well as spurious
    // wake-ups.
    if (waiter->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return waiter->finished; }))
        return waiter->result;
    lock.unlock();
    BlobWorker* worker = m_worker;
    // The service may already have carried out the request, so a time-out does not prove that
    // nothing was created or stored. If the operation ended in the meantime, its id is no longer
    // known and cancel() does nothing.
    QMetaObject::invokeMethod(
        worker, [worker, id]() { worker->cancel(id); }, Qt::QueuedConnection);
    result.error.code = QStringLiteral("Timeout");
    result.error.message = QStringLiteral("no result from Azure Blob Storage within %1 ms").arg(timeoutMs);
    return result;
}

BlobResult BlobClient::containerExists(const QString& container, int timeoutMs)
{
    return wait(Kind::Exists, container, QString(), QString(), timeoutMs);
}

BlobResult BlobClient::createContainerIfNotExists(const QString& container, int timeoutMs)
{
    return wait(Kind::Create, container, QString(), QString(), timeoutMs);
}

BlobResult BlobClient::uploadFile(const QString& container, const QString& blobName, const QString& path,
                                  int timeoutMs)
{
    return wait(Kind::Upload, container, blobName, path, timeoutMs);
}

} // namespace Zor::Vyr::Azure
