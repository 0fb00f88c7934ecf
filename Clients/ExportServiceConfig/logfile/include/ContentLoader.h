#pragma once

#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>

namespace Zor::Vyr
{

// Reads one page of a log file in its own thread. The view hands it a request; a request
// while a page is being read replaces that read, so only the latest request is answered.
class ContentLoader : public QThread
{
    Q_OBJECT

public:
    // What to read. Lines are counted from 0.
    struct Request
    {
        QString fileName;
        // Byte offset at which the line `offsetLine` begins (from the line index).
        uint64_t offset = 0;
        uint64_t offsetLine = 0;
        // The page's first line (not before offsetLine) and its length in lines.
        uint64_t firstLine = 0;
        uint64_t lineCount = 1000;
        // The line the view wants to show; handed back with the page.
        uint64_t requestedLine = 0;
        // Tells the answers of requests apart.
        uint64_t sequence = 0;
    };

    // A page read from the file.
    struct Page
    {
        bool opened = false;
        QString text;       // the lines joined by "\n"
        uint64_t lines = 0; // lines read
    };

    explicit ContentLoader(QObject* In_pParent = nullptr);
    // Stops a running read (bounded wait).
    ~ContentLoader() override;

    // Hands a request over: it starts the thread, or replaces the request of the running one.
    void request(const Request& In_Request);
    // True while a request has not been answered.
    bool busy() const;
    // Stops the thread at its next line and waits for it, at most In_nWaitMs; true when ended.
    bool stop(int In_nWaitMs);

    // Reads a page in the calling thread; In_Interrupted (when given) is asked before each line
    // and ends the read early.
    static Page readPage(const Request& In_Request, const std::function<bool()>& In_Interrupted = {});

signals:
    // A page was read for the request with that sequence number.
    void updateText(const QString& text, quint64 firstLine, quint64 requestedLine, quint64 sequence);
    // Follows updateText of the same request.
    void finishedProcessing(quint64 sequence);

protected:
    void run() override;

private:
    bool restartRequested() const { return m_restart.load(std::memory_order_acquire); }

    mutable QMutex m_mutex;
    Request m_request;
    bool m_busy = false;
    std::atomic<bool> m_restart{false};
};

} // namespace Zor::Vyr
