#pragma once

#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>

namespace Zor::Vyr
{

// One line that holds the search text.
struct LogSearchHit
{
    // Its number, counting from 1.
    quint64 line = 0;
    // The line without its line feed (and a carriage return before it).
    QString text;
};
using LogSearchHits = QList<LogSearchHit>;

// Searches a log file in its own thread for the lines that hold a text, ignoring case, and
// hands the results over in batches as it goes. A new search replaces the running one: the
// thread opens the new file itself, and the batches carry the search's generation so that a
// receiver drops those of an older one.
class LogParser : public QThread
{
    Q_OBJECT

public:
    explicit LogParser(QObject* In_pParent = nullptr);
    // Stops a running search (bounded wait).
    ~LogParser() override;

    // Starts a search of In_FileName for In_Text with a batch every In_nBatchLines lines;
    // returns its generation.
    quint64 search(const QString& In_FileName, const QString& In_Text, int In_nBatchLines);
    // The generation of the latest search.
    quint64 generation() const;
    // Stops the thread at its next check and waits for it, at most In_nWaitMs; true when ended.
    bool stop(int In_nWaitMs);

signals:
    // The hits of the lines up to linesRead (also none); emitted every In_nBatchLines lines
    // and once at the end.
    void parseUpdate(const Zor::Vyr::LogSearchHits& hits, quint64 linesRead, quint64 generation);
    // The search has ended; error is empty unless the file could not be read.
    void parseFinished(quint64 generation, const QString& error);

protected:
    void run() override;

private:
    struct Request
    {
        QString fileName;
        QString text;
        uint64_t batchLines = 1000;
        quint64 generation = 0;
    };
    // Runs one search; false when a newer one (or the stop) broke it off.
    bool searchFile(const Request& In_Request);
    bool broken() const { return m_restart.load(std::memory_order_acquire) || isInterruptionRequested(); }

    mutable QMutex m_mutex;
    Request m_request;
    bool m_busy = false;
    std::atomic<bool> m_restart{false};
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::LogSearchHits)
