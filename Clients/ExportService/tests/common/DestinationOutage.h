#pragma once

// A job whose ids wait in its database, run by a search monitor with the service's own export
// workers on a clock of the test's own: how often the workers try a destination that is down.
// The monitor's clock moves only when the test moves it, so what is counted over an outage does
// not depend on how fast the machine is.

#include "TestSupport.h"

#include "config/JobConfiguration.h"
#include "monitor/SQLiteDatabase.h"
#include "monitor/SearchMonitor.h"
#include "monitor/WebServiceWorkerFactory.h"
#include "worker/ZorWebService.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace FerrowTest
{

class DestinationOutage : public ::testing::Test
{
protected:
    static inline const QString kJob = QStringLiteral("7d0c2e4a-91b3-4f6e-8a5d-2b3c4d5e6f70");
    // A bound for one step of the monitor on a loaded machine; a storm of workers never settles
    // and ends the step early through its count.
    static constexpr int s_nStepTimeoutMs = 60000;

    DestinationOutage()
    {
        m_config.setConfigurationFileProvider([this]
                                              { return m_dir.filePath(QStringLiteral("Config.xml")); });
        m_config.setSideFileKeyFileProvider([] { return QString(); });
        m_config.setWorkingDirectory(m_dir.path());
        m_config.setLockTimeout(10000);
        Zor::Vyr::registerWorkerMetaTypes();
        Zor::Vyr::ZorWebService::useConfiguration(&m_config);
    }
    ~DestinationOutage() override
    {
        m_monitor.reset();
        Zor::Vyr::ZorWebService::useConfiguration(nullptr);
        if (m_probe.isValid())
        {
            m_probe.close();
            m_probe = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("outage-probe"));
        }
    }

    // Writes Config.xml with one job: its DriveType, the attributes of its ExportOptions and
    // Connection elements, and further attributes of the global Connection element.
    void writeConfig(const QString& driveType, const QString& jobOptions, const QString& jobConnection,
                     const QString& globalConnection)
    {
        // The recording system is never asked: every worker stops at its destination.
        const QString text =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Configuration>\n"
                           "\t<ExportOptions Loglevel=\"INFO\"/>\n"
                           "\t<Connection Server=\"127.0.0.1\" Port=\"1\" PollInterval=\"3600\" "
                           "ParallelProcessings=\"1\" ProcessingListSize=\"5\" %1/>\n"
                           "\t<Jobs>\n\t\t<Job JobName=\"Outage\" JobID=\"%2\" Status=\"Activate\" "
                           "DriveType=\"%3\">\n"
                           "\t\t\t<ExportOptions ScheduleOccur=\"Immediately\" ResetMode=\"Resetted\" "
                           "ExportFormat=\"Wave\" MetadataFormat=\"Flat\" %4/>\n"
                           "\t\t\t<Connection %5/>\n"
                           "\t\t</Job>\n\t</Jobs>\n</Configuration>\n")
                .arg(globalConnection, kJob, driveType, jobOptions, jobConnection);
        QFile file(m_dir.filePath(QStringLiteral("Config.xml")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toUtf8());
        file.close();
        ASSERT_TRUE(m_config.readConfiguration());
    }

    // Ids left from an earlier run: the first run exports them without a search.
    void storeIds(int count)
    {
        QList<Zor::Uuid> ids;
        for (int i = 0; i < count; ++i)
            ids.append(
                Zor::Uuid(0x0d7e000000004000ull, 0x8000000000000000ull | static_cast<uint64_t>(i + 1)));
        Zor::Vyr::SQLiteDatabase database(kJob, QStringLiteral("outage-setup"));
        ASSERT_TRUE(database.open());
        ASSERT_TRUE(database.storeSearchResults(ids));
        database.close();
    }

    // Starts the monitor with the service's pacing after failed attempts (or the given one).
    void startMonitor(const Zor::Vyr::SearchMonitorTuning& tuning = Zor::Vyr::SearchMonitorTuning())
    {
        m_tuning = tuning;
        Zor::Vyr::SearchMonitorEnvironment env;
        env.configuration = &m_config;
        env.workers = std::make_shared<Zor::Vyr::WebServiceWorkerFactory>();
        env.recordResetMode = [](Zor::Vyr::ModelResetMode::ResetModes, const QString&) {};
        env.tuning = [this] { return m_tuning; };
        env.clock = [this] { return m_now; };
        m_monitor = std::make_unique<Zor::Vyr::SearchMonitor>(kJob, std::move(env));
        m_monitor->startPolling(3600 * 1000);
    }

    // Runs the event loop until the condition holds; false after the limit.
    static bool waitUntil(const std::function<bool()>& condition, int timeout = s_nStepTimeoutMs)
    {
        const QDeadlineTimer deadline(timeout);
        while (!condition())
        {
            if (deadline.hasExpired())
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(1);
        }
        return true;
    }

    bool settled() const { return !m_monitor->isProcessing() && m_monitor->workerObjectCount() == 0; }

    // Rows of the job's error list whose message is like the pattern.
    int errorRows(const QString& like)
    {
        if (!m_probe.isValid())
        {
            m_probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("outage-probe"));
            m_probe.setDatabaseName(m_dir.filePath(kJob + QStringLiteral(".sqlite")));
            m_probe.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000;QSQLITE_OPEN_READONLY"));
            EXPECT_TRUE(m_probe.open());
        }
        QSqlQuery query(m_probe);
        const QString sql = QStringLiteral("SELECT count(*) FROM ErrorMessages WHERE ErrorMessage LIKE '%1';")
                                .arg(QString(like).replace(QLatin1Char('\''), QStringLiteral("''")));
        EXPECT_TRUE(query.exec(sql)) << sql.toStdString();
        return query.next() ? query.value(0).toInt() : -1;
    }

    // An outage of the given length on the monitor's clock, polled every second: after each
    // poll the step waits until the monitor has settled. Stops early once `attempts` exceeds
    // `limit` (a storm of workers). False when a step did not settle.
    bool runOutage(int seconds, const std::function<int()>& attempts, int limit)
    {
        for (int second = 0; second <= seconds; ++second)
        {
            if (second > 0)
                m_now = m_now.addSecs(1);
            m_monitor->poll();
            if (!waitUntil([&] { return settled() || attempts() > limit; }))
                return false;
            if (attempts() > limit)
                return true;
        }
        return true;
    }

    ScopedWorkDir m_dir;
    Zor::Vyr::JobConfiguration m_config;
    Zor::Vyr::SearchMonitorTuning m_tuning;
    QDateTime m_now = QDateTime::currentDateTimeUtc();
    std::unique_ptr<Zor::Vyr::SearchMonitor> m_monitor;
    QSqlDatabase m_probe;
};

} // namespace FerrowTest
