// The log history clean-up with an injected clock: size limit (oldest first), age limit, settings
// texts that are not valid, and a file that cannot be deleted.

#include "../../../../Framework/Core/tests/common/CapturedLog.h"

#include "ServiceTestSupport.h"

#include "app/LogHistoryCleanup.h"

#include <Zor/IRefObject.h>
#include <Zor/LogObject.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

using namespace Zor::Vyr;

namespace
{

// Runs the clean-up on a temporary folder filled with files of chosen size and age, then checks
// which files remain and what was logged. The fixture's m_now feeds both the injected clock and
// the files' modification times, so ages are exact whatever the real date is. The table test
// empties the folder, creates a case's files, runs the clean-up and compares the names left. The
// last test needs no folder, as it calls the static functions that turn setting texts into limits.
constexpr qint64 MiB = 1048576;

// A history file: name, size in bytes, age in seconds before the test's "now".
struct File
{
    QString name;
    qint64 size;
    qint64 ageSeconds;
};

class LogHistoryCleanupTest : public ::testing::Test
{
protected:
    // The members are built in the order they are declared, so m_dir and m_logger already exist
    // when m_cleanup takes the path and the raw logger pointer.
    LogHistoryCleanupTest()
        : m_logger(Zor::LogObject::getLogObject(Zor::String("Ferrow"))),
          m_cleanup(m_dir.path(), QStringLiteral("Zor.Ferrow*.gz"), m_logger.ptr())
    {
        // The clock reads m_now at each call and captures the fixture, which therefore has to live
        // as long as m_cleanup.
        m_cleanup.setClock([this] { return m_now; });
    }

    // Sparse files of the size, modified at now minus the age.
    void create(const std::vector<File>& files)
    {
        for (const File& file : files)
        {
            QFile out(m_dir.filePath(file.name));
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            ASSERT_TRUE(out.resize(file.size));
            // The time is set last because resize() itself changes the modification time, and
            // while the file is open because setFileTime() needs an open file.
            ASSERT_TRUE(out.setFileTime(m_now.addSecs(-file.ageSeconds), QFileDevice::FileModificationTime));
        }
    }
    QStringList remaining() const
    {
        // Sorted by name, so the expected lists must be written in name order too.
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files, QDir::Name);
        return names;
    }

    QTemporaryDir m_dir;
    // The 31st is chosen on purpose: one month back there is no 31 February, so the cut-off
    // becomes 29 February 2024 12:00, which is 31 days earlier.
    QDateTime m_now = QDateTime(QDate(2024, 3, 31), QTime(12, 0));
    ZorTest::CapturedLog m_log;
    Zor::IRefObject<Zor::LogObject> m_logger;
    // Declared last, so it is destroyed before the logger whose raw pointer it was given.
    LogHistoryCleanup m_cleanup;
};

// In seconds, the unit of File::ageSeconds.
const qint64 Day = 86400;

TEST_F(LogHistoryCleanupTest, SizeAndAgeLimits)
{
    struct Case
    {
        const char* name;
        // QVariant because the cases pass the settings as number, as text and as an absent value.
        QVariant size;
        QVariant age;
        std::vector<File> files;
        QStringList expected;
    };
    // In the second case the files total 150 MiB. Deleting the oldest, a with 50 MiB, leaves
    // exactly 100 MiB, which is within the limit, so the size pass stops there. File b is 35 days
    // old and goes by age, since one month reaches back 31 days. With "1;1;1" the cut-off is 27
    // February 2023, 398 days back, so 400 days is too old and 300 is not.
    const Case cases[] = {
        {"a total equal to the limit deletes nothing",
         "1",
         "0;1;0",
         {{"Zor.Ferrow.1.log.gz", MiB / 2, 10}, {"Zor.Ferrow.2.log.gz", MiB / 2, 20}},
         {"Zor.Ferrow.1.log.gz", "Zor.Ferrow.2.log.gz"}},
        {"150 MiB against the defaults lose the oldest files, then those older than a month",
         100,
         "0;1;0",
         {{"Zor.Ferrow.a.log.gz", 50 * MiB, 45 * Day},
          {"Zor.Ferrow.b.log.gz", 10 * MiB, 35 * Day},
          {"Zor.Ferrow.c.log.gz", 30 * MiB, 3 * Day},
          {"Zor.Ferrow.d.log.gz", 30 * MiB, 2 * Day},
          {"Zor.Ferrow.e.log.gz", 30 * MiB, 60}},
         {"Zor.Ferrow.c.log.gz", "Zor.Ferrow.d.log.gz", "Zor.Ferrow.e.log.gz"}},
        {"the age limit alone",
         100,
         "0;1;0",
         {{"Zor.Ferrow.old.log.gz", 10, 32 * Day}, {"Zor.Ferrow.new.log.gz", 10, 28 * Day}},
         {"Zor.Ferrow.new.log.gz"}},
        {"years, months and days are all subtracted",
         100,
         "1;1;1",
         {{"Zor.Ferrow.old.log.gz", 10, 400 * Day}, {"Zor.Ferrow.new.log.gz", 10, 300 * Day}},
         {"Zor.Ferrow.new.log.gz"}},
        {"an age of three zeros deletes everything older than now",
         100,
         "0;0;0",
         {{"Zor.Ferrow.1.log.gz", 10, 1}, {"Zor.Ferrow.2.log.gz", 10, 3600}},
         {}},
        {"a size limit of 0 deletes every history file",
         "0",
         "0;1;0",
         {{"Zor.Ferrow.1.log.gz", 10, 1}, {"Zor.Ferrow.2.log.gz", 10, 2}},
         {}},
        {"the live log and other files are never touched",
         "0",
         "0;0;0",
         {{"Zor.Ferrow.log", 10, 40 * Day},
          {"Zor.Ferrow.log.ctl", 10, 40 * Day},
          {"Other.log.gz", 10, 40 * Day},
          {"Zor.Ferrow.1.log.gz", 10, 40 * Day}},
         {"Other.log.gz", "Zor.Ferrow.log", "Zor.Ferrow.log.ctl"}},
        {"a size text that is no number falls back to 100, not to 0",
         "a lot",
         "0;1;0",
         {{"Zor.Ferrow.1.log.gz", 10, 1}},
         {"Zor.Ferrow.1.log.gz"}},
        {"a negative size falls back to the default",
         "-1",
         "0;1;0",
         {{"Zor.Ferrow.1.log.gz", 10, 1}},
         {"Zor.Ferrow.1.log.gz"}},
        {"an age text that is no number falls back to one month, not to now",
         100,
         "x;y;z",
         {{"Zor.Ferrow.1.log.gz", 10, 3600}, {"Zor.Ferrow.2.log.gz", 10, 40 * Day}},
         {"Zor.Ferrow.1.log.gz"}},
        {"an age text of two parts falls back to one month",
         100,
         "0;0",
         {{"Zor.Ferrow.1.log.gz", 10, 3600}},
         {"Zor.Ferrow.1.log.gz"}},
        {"an empty age text (absent setting) falls back to one month",
         100,
         QVariant(),
         {{"Zor.Ferrow.1.log.gz", 10, 3600}},
         {"Zor.Ferrow.1.log.gz"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // All cases share one fixture and so one folder; files left by the case before would count
        // towards this one's total.
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(name));
        create(c.files);
        m_cleanup.run(c.size, c.age);
        EXPECT_EQ(remaining(), c.expected);
    }
}

TEST_F(LogHistoryCleanupTest, LinesNameEachDeletionAndItsReason)
{
    // The older file goes first although it has only 10 bytes. The 2 MiB that remain still exceed
    // the limit of 1 MiB, so the other file follows, also for its size. The age pass then finds
    // nothing to delete but still logs its cut-off.
    create({{"Zor.Ferrow.1.log.gz", 2 * MiB, 10}, {"Zor.Ferrow.2.log.gz", 10, 40 * Day}});
    m_cleanup.run("1", "0;1;0");
    EXPECT_TRUE(m_log.contains("Deleting file Zor.Ferrow.2.log.gz by history logs size"));
    EXPECT_TRUE(m_log.contains("Zor.Ferrow.2.log.gz deleted"));
    EXPECT_TRUE(m_log.contains("Deleting file Zor.Ferrow.1.log.gz by history logs size"));
    EXPECT_TRUE(m_log.contains("Deleting log history files older than local time 2024-02-29T12:00:00 at " +
                               QDir(m_dir.path()).absolutePath().toStdString()));
}

TEST_F(LogHistoryCleanupTest, AFileThatCannotBeDeletedEndsTheRun)
{
    // Both files are over the size limit together and both are older than a month, so each pass
    // has work. A failed deletion ends the size pass at once, while the age pass goes on to the
    // next file: 1 + 2 attempts.
    create({{"Zor.Ferrow.1.log.gz", 2 * MiB, 40 * Day}, {"Zor.Ferrow.2.log.gz", 2 * MiB, 50 * Day}});
    int attempts = 0;
    // Stands in for the real deletion, so the files stay on disk and each attempt is counted.
    m_cleanup.setRemover(
        [&](const QString&)
        {
            ++attempts;
            return false;
        });
    m_cleanup.run("1", "0;1;0");
    EXPECT_EQ(attempts, 3) << "one try for the size, then one per file for the age";
    EXPECT_EQ(m_log.matching("Failed to delete file ").size(), 3u);
    EXPECT_EQ(remaining().size(), 2);
}

TEST(LogHistoryCleanupSettings, TextsOfTheLimitsAndThePeriod)
{
    // 4096 * 1048576 is 4294967296, one more than an unsigned 32-bit number can hold.
    EXPECT_EQ(LogHistoryCleanup::sizeLimitBytes("4096"), 4096 * MiB) << "4 GiB in 64-bit arithmetic";
    EXPECT_EQ(LogHistoryCleanup::sizeLimitBytes(" 7 "), 7 * MiB);
    // A number too large for 64 bits is capped, not replaced by the default as a text that is no
    // number is.
    EXPECT_EQ(LogHistoryCleanup::sizeLimitBytes("99999999999999999999"), std::numeric_limits<qint64>::max());
    // Starts as true, so the false below can only come from the call.
    bool ok = true;
    EXPECT_EQ(LogHistoryCleanup::sizeLimitBytes("1e3", &ok), 100 * MiB);
    EXPECT_FALSE(ok);

    // A default Age is the one-month fallback that the texts below are compared with.
    const LogHistoryCleanup::Age oneMonth;
    EXPECT_EQ(LogHistoryCleanup::ageLimit("2;3;4"), (LogHistoryCleanup::Age{2, 3, 4}));
    EXPECT_EQ(LogHistoryCleanup::ageLimit("0;0;0"), (LogHistoryCleanup::Age{0, 0, 0}));
    // Wrong number of parts, a negative part, letters, and three parts that are all empty.
    for (const char* bad : {"", "1;2", "1;2;3;4", "1;-2;3", "a;b;c", ";;"})
    {
        ok = true;
        EXPECT_EQ(LogHistoryCleanup::ageLimit(QLatin1String(bad), &ok), oneMonth) << bad;
        EXPECT_FALSE(ok) << bad;
    }
    const QDateTime now(QDate(2024, 3, 31), QTime(8, 0));
    EXPECT_EQ(LogHistoryCleanup::cutOff(now, {0, 1, 0}), QDateTime(QDate(2024, 2, 29), QTime(8, 0)));
    // Years go first, then months, then days: 31 March 2023, then 28 February as the month is
    // shorter, then the 27th.
    EXPECT_EQ(LogHistoryCleanup::cutOff(now, {1, 1, 1}), QDateTime(QDate(2023, 2, 27), QTime(8, 0)));

    struct Period
    {
        QVariant text;
        int seconds;
    };
    // Small values such as 0 and 1 are raised to 60 seconds and huge ones are capped, but a
    // negative, unreadable or absent value gives the default of 3600.
    for (const Period& p : {Period{3600, 3600}, Period{"7200", 7200}, Period{"0", 60}, Period{"1", 60},
                            Period{"-5", 3600}, Period{"soon", 3600}, Period{QVariant(), 3600},
                            Period{"99999999999", LogHistoryCleanup::s_nMaximumPeriodSeconds}})
        EXPECT_EQ(LogHistoryCleanup::periodSeconds(p.text), p.seconds) << p.text.toString().toStdString();
}

} // namespace
