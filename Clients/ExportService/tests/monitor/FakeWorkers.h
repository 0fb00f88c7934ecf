#pragma once

// Stand-ins for the export workers of a search monitor: threads with the workers' signals that
// answer from a scripted recording system kept in memory, and record what the monitor asked of
// them.

#include "app/Ferrow.h"
#include "monitor/ExportWorkerFactory.h"
#include "monitor/SearchMonitor.h"

#include <Zor/Uuid.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/StringConversion.h>

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace MonitorTest
{

// Every wait of a stand-in has this bound: far beyond any test's need.
constexpr int s_nFakeWaitMs = 30000;

inline QString idText(const Zor::Uuid& id)
{
    return Zor::Vyr::fromZorString(id.toString());
}

// True when another thread can take the process-wide search-monitor mutex now.
inline bool searchMonitorMutexIsFree()
{
    return std::async(std::launch::async,
                      []
                      {
                          if (!Zor::Vyr::searchMonitorMutex().tryLock())
                              return false;
                          Zor::Vyr::searchMonitorMutex().unlock();
                          return true;
                      })
        .get();
}

// What a conversation's export does.
enum class ExportOutcome
{
    Succeed,
    FailRetry, // failed, to be tried again
    // failed after its files were written (its time to live could not be set), to be tried again
    FailRetryAfterFiles,
    FailFinal, // failed for good
    Hang,      // never reports; ends only when its worker is stopped
};

// The recording system as the stand-ins see it, and what they saw; shared between the test's
// thread and the workers' threads.
class FakeRecordingSystem
{
public:
    explicit FakeRecordingSystem(int conversations = 0) { setConversations(conversations); }

    void setConversations(int count)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_conversations.clear();
        for (int i = 0; i < count; ++i)
            m_conversations.append(Zor::Uuid(0x5e1f000000004000ull | static_cast<uint64_t>(i >> 16),
                                             0x8000000000000000ull | static_cast<uint64_t>(i + 1)));
    }
    QList<Zor::Uuid> conversations() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_conversations;
    }

    // ---- script ----
    std::atomic<bool> countFails{false};
    std::atomic<bool> exportsFail{false}; // every export fails with "try again"
    // The destination cannot be reached: an export worker ends before its first id.
    std::atomic<bool> destinationDown{false};
    std::atomic<int> lingerAfterStopMs{0};
    // How long a page worker's thread stays after its work is finished.
    std::atomic<int> pageLingerMs{0};
    // Reported by each export worker before its first conversation when not empty.
    QString csvFileToReport;
    // How long the page at an offset takes.
    std::map<int, int> pageDelayMs;
    // Pages (by offset) that fail once.
    void failPageOnce(int offset)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_failingPages.insert(offset);
    }
    // The outcomes of a conversation's next exports, in order; afterwards it succeeds.
    void scriptExport(const Zor::Uuid& id, std::vector<ExportOutcome> outcomes)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_script[idText(id)] = std::deque<ExportOutcome>(outcomes.begin(), outcomes.end());
    }
    // Called in the worker's thread before it exports a conversation.
    std::function<void(const Zor::Uuid&)> onExport;
    // Called in the worker's thread for a conversation that succeeds: the files it wrote
    // without syncing them (reported with its result).
    std::function<QStringList(const Zor::Uuid&)> filesOf;
    // Each success writes a metadata file of its own (not so for a job's single CSV file).
    std::atomic<bool> metadataFilePerConversation{true};
    // A conversation's files stay where its export wrote them: a later export of it finds them
    // there, and reports them as such.
    std::atomic<bool> filesStay{false};

    // ---- used by the stand-ins ----
    bool takePageFailure(int offset)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_failingPages.erase(offset) > 0;
    }
    ExportOutcome takeOutcome(const Zor::Uuid& id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_handed[idText(id)];
        if (exportsFail)
            return ExportOutcome::FailRetry;
        auto it = m_script.find(idText(id));
        if (it == m_script.end() || it->second.empty())
            return ExportOutcome::Succeed;
        const ExportOutcome outcome = it->second.front();
        it->second.pop_front();
        return outcome;
    }
    // A worker holds the conversation from its export until its result is out.
    void hold(const Zor::Uuid& id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        if (!m_held.insert(idText(id)).second)
            ++m_heldTwiceAtOnce;
    }
    void release(const Zor::Uuid& id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_held.erase(idText(id));
    }
    // Whether the conversation's files were there already; they are from now on.
    bool writeFiles(const Zor::Uuid& id)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return !m_written.insert(idText(id)).second;
    }
    void notePage(int offset)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pages.push_back(offset);
    }
    void noteCreated(int mode, bool mutexFree)
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        ++m_created[mode];
        if (!mutexFree)
            ++m_createdUnderLock;
    }
    void busy(int delta)
    {
        const int now = m_busy.fetch_add(delta) + delta;
        int seen = m_maxBusy.load();
        while (now > seen && !m_maxBusy.compare_exchange_weak(seen, now))
        {
        }
    }

    // ---- observations ----
    // How often each conversation was handed to an export.
    std::map<QString, int> handed() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_handed;
    }
    std::vector<int> pages() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_pages;
    }
    int created(int mode) const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        auto it = m_created.find(mode);
        return it == m_created.end() ? 0 : it->second;
    }
    int createdUnderLock() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_createdUnderLock;
    }
    int maxBusy() const { return m_maxBusy.load(); }
    int busyNow() const { return m_busy.load(); }
    // Exports of a conversation that began while another worker held it.
    int heldTwiceAtOnce() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_heldTwiceAtOnce;
    }
    std::atomic<int> liveObjects{0};
    std::atomic<int> stopsSeen{0};
    // Whether another thread could take the search-monitor mutex while a stopped worker lingered.
    std::atomic<int> lingeredWithMutexFree{0};
    std::atomic<int> lingeredWithMutexHeld{0};

private:
    mutable std::mutex m_mutex;
    QList<Zor::Uuid> m_conversations;
    std::set<int> m_failingPages;
    std::map<QString, std::deque<ExportOutcome>> m_script;
    std::map<QString, int> m_handed;
    std::set<QString> m_held;
    std::set<QString> m_written;
    int m_heldTwiceAtOnce = 0;
    std::vector<int> m_pages;
    std::map<int, int> m_created;
    int m_createdUnderLock = 0;
    std::atomic<int> m_busy{0};
    std::atomic<int> m_maxBusy{0};
};

// A worker with the export worker's signals.
class FakeWorker : public QThread
{
    Q_OBJECT

public:
    FakeWorker(FakeRecordingSystem& system, const Zor::Vyr::WorkerOrder& order,
               const std::atomic<bool>* stopFlag)
        : m_system(system), m_order(order), m_stopFlag(stopFlag)
    {
        ++m_system.liveObjects;
    }
    ~FakeWorker() override { --m_system.liveObjects; }

    std::atomic<bool> workFinished{false};

signals:
    void finishedProcessing();
    void searchResultReceived(QList<Zor::Uuid> resultList, QStringList error = QStringList());
    void searchCountReceived(int count);
    void conversationProcessed(Zor::Vyr::APIExportResult exportResult);
    void setStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    void increaseStatistics(int count, Zor::Vyr::ModelStatusItem::StatusItems status);
    void errorOccured(QString error);
    void connectionStatus(bool connected);
    void csvFileChanged(QString csvFile);
    void userConfigReceived(QString sessionId, QString licenseId);

protected:
    void run() override
    {
        switch (m_order.mode)
        {
        case Zor::Vyr::WorkerOrder::Count:
            runCount();
            break;
        case Zor::Vyr::WorkerOrder::Page:
            runPage();
            break;
        default:
            runExport();
            break;
        }
    }

private:
    bool stopped() const { return m_stopFlag && m_stopFlag->load(); }

    // Waits until the condition holds (bounded).
    static void waitFor(const std::function<bool()>& condition)
    {
        const QDeadlineTimer deadline(s_nFakeWaitMs);
        while (!condition() && !deadline.hasExpired())
            QThread::msleep(2);
    }

    void runCount()
    {
        if (stopped())
            return;
        m_system.busy(1);
        const int count = static_cast<int>(m_system.conversations().size());
        m_system.busy(-1);
        emit connectionStatus(!m_system.countFails);
        if (m_system.countFails)
            emit searchResultReceived({},
                                      {QStringLiteral("Failed to search conversations: Connection refused")});
        else if (count > 0)
            emit searchCountReceived(count);
        else
            emit searchResultReceived({});
    }

    void runPage()
    {
        if (stopped())
            return;
        m_system.busy(1);
        m_system.notePage(m_order.offset);
        const auto delay = m_system.pageDelayMs.find(m_order.offset);
        if (delay != m_system.pageDelayMs.end())
            QThread::msleep(static_cast<unsigned long>(delay->second));
        const QList<Zor::Uuid> all = m_system.conversations();
        const bool fail = m_system.takePageFailure(m_order.offset);
        m_system.busy(-1);
        if (fail)
            emit searchResultReceived(
                {}, {QStringLiteral("Failed to search conversations: page %1").arg(m_order.offset),
                     QStringLiteral("server error")});
        else
            emit searchResultReceived(all.mid(m_order.offset, m_order.count));
        waitFor([this] { return workFinished.load(); });
        if (const int linger = m_system.pageLingerMs.load())
            QThread::msleep(static_cast<unsigned long>(linger));
    }

    void runExport()
    {
        m_system.busy(1);
        if (m_system.destinationDown)
        {
            emit errorOccured(
                QStringLiteral("Failed to connect to server '\\\\fs01\\export' with user 'svc': "
                               "Connection refused"));
            m_system.busy(-1);
            emit finishedProcessing();
            return;
        }
        if (!m_system.csvFileToReport.isEmpty())
            emit csvFileChanged(m_system.csvFileToReport);
        for (const Zor::Uuid& id : m_order.ids)
        {
            // A stopped worker starts no new conversation.
            if (stopped())
                break;
            m_system.hold(id);
            if (m_system.onExport)
                m_system.onExport(id);
            const ExportOutcome outcome = m_system.takeOutcome(id);
            Zor::Vyr::APIExportResult result;
            result.conversationId = id;
            switch (outcome)
            {
            case ExportOutcome::Succeed:
                result.succeeded = true;
                result.tryAgain = true;
                if (m_system.filesOf)
                    result.unsyncedFiles = m_system.filesOf(id);
                result.statistics[Zor::Vyr::ModelStatusItem::TTLChanges] = 1;
                break;
            case ExportOutcome::FailRetry:
            case ExportOutcome::FailRetryAfterFiles:
                result.errors = QStringList{QStringLiteral("Failed to export conversation"),
                                            QStringLiteral("Connection refused")};
                result.tryAgain = true;
                break;
            case ExportOutcome::FailFinal:
                result.errors = QStringList{QStringLiteral("Export refused"), QStringLiteral("Timeout")};
                break;
            case ExportOutcome::Hang:
                waitFor([this] { return stopped(); });
                break;
            }
            if (outcome == ExportOutcome::Succeed || outcome == ExportOutcome::FailRetryAfterFiles)
            {
                // Its package and metadata file: written new, or found from an earlier export.
                auto& counters = m_system.filesStay && m_system.writeFiles(id)
                                     ? result.statisticsOfExistingFiles
                                     : result.statistics;
                counters[Zor::Vyr::ModelStatusItem::DownloadSucceeds] = 1;
                if (m_system.metadataFilePerConversation)
                    counters[Zor::Vyr::ModelStatusItem::MetadataFiles] = 1;
            }
            if (outcome == ExportOutcome::Hang)
            {
                m_system.release(id);
                break;
            }
            emit conversationProcessed(result);
            m_system.release(id);
        }
        if (stopped())
        {
            ++m_system.stopsSeen;
            if (const int linger = m_system.lingerAfterStopMs.load())
            {
                QThread::msleep(static_cast<unsigned long>(linger));
                ++(searchMonitorMutexIsFree() ? m_system.lingeredWithMutexFree
                                              : m_system.lingeredWithMutexHeld);
            }
        }
        m_system.busy(-1);
        emit finishedProcessing();
    }

    FakeRecordingSystem& m_system;
    Zor::Vyr::WorkerOrder m_order;
    const std::atomic<bool>* m_stopFlag;
};

// Makes the stand-ins and notes whether the monitor held its lock while asking.
class FakeWorkerFactory : public Zor::Vyr::ExportWorkerFactory
{
public:
    explicit FakeWorkerFactory(FakeRecordingSystem& system) : m_system(system) {}

    QThread* createWorker(Zor::Vyr::SearchMonitor& monitor, const Zor::Vyr::WorkerOrder& order,
                          const std::atomic<bool>* stopFlag) override
    {
        m_system.noteCreated(order.mode, searchMonitorMutexIsFree());
        if (onCreate)
            onCreate(order);
        if (failCreation)
            return nullptr;
        auto* worker = new FakeWorker(m_system, order, stopFlag);
        monitor.connectWorker(worker, order.serial);
        return worker;
    }
    void setWorkFinished(QThread* worker) override { static_cast<FakeWorker*>(worker)->workFinished = true; }

    bool failCreation = false;
    // Called for every worker asked for, in the monitor's thread.
    std::function<void(const Zor::Vyr::WorkerOrder&)> onCreate;

private:
    FakeRecordingSystem& m_system;
};

} // namespace MonitorTest
