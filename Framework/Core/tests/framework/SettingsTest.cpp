/*
 * Checks how an application object reads and writes its INI settings file. Reading a missing key
 * hands out the default and queues it for writing; the queue goes to the file when posted events
 * are delivered, or earlier with the next change or group read, while changes and removals are
 * written before the call returns. The tests compare the object's own view with a separate
 * QSettings reader on the same file. Later ones cover failing writes, several threads and
 * processes on one file, and links or FIFOs planted in place of the file or its lock.
 */
#include "BoundedCall.h"
#include "LogLineCapture.h"
#include "PlantedNames.h"
#include "TestApplication.h"
#include "WaitLimit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include <Zor/SharedFolder.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

using Zor::Vyr::Application;

// Gives each test an empty temporary folder as current folder, so that the relative name
// "Test.ini" lands there.
class SettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
        m_app.setSettingsFileName(QStringLiteral("Test.ini"));
    }
    // Runs before the members are destroyed, so the process has left the temporary folder by the
    // time that is deleted.
    void TearDown() override { QDir::setCurrent(m_savedFolder); }

    QString iniPath() const { return m_dir.filePath(QStringLiteral("Test.ini")); }
    // A file that is missing or cannot be opened gives an empty array, the same as an empty file.
    QByteArray iniBytes() const
    {
        QFile file(iniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The value as an independent reader of the file sees it.
    QVariant fileValue(const QString& key) const
    {
        return QSettings(iniPath(), QSettings::IniFormat).value(key);
    }

    // Declared before m_app, so it is destroyed after it and the folder outlives the application
    // object.
    QTemporaryDir m_dir;
    QString m_savedFolder;
    TestApplication m_app;
};

TEST_F(SettingsTest, MissingKeyYieldsDefaultAndIsWrittenUnlessNoWrite)
{
    EXPECT_EQ(m_app.setting(QStringLiteral("Group/written"), QVariant(42)).toInt(), 42);
    // Seen at once by this object, written once the event loop runs.
    EXPECT_TRUE(m_app.containsSetting(QStringLiteral("Group/written")));
    // Delivers the queued write without running an event loop.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fileValue(QStringLiteral("Group/written")).toInt(), 42);
    EXPECT_TRUE(iniBytes().contains("[Group]\nwritten=42"));

    const QByteArray before = iniBytes();
    // The last argument, true, asks for the default without queueing it, so neither the file nor
    // the object's view gains the key.
    EXPECT_EQ(
        m_app.setting(QStringLiteral("Group/notWritten"), QVariant(QStringLiteral("x")), true).toString(),
        QLatin1String("x"));
    EXPECT_EQ(iniBytes(), before);
    EXPECT_FALSE(m_app.containsSetting(QStringLiteral("Group/notWritten")));

    // A present key gives its stored value, not the default.
    QSettings(iniPath(), QSettings::IniFormat)
        .setValue(QStringLiteral("Other/present"), QStringLiteral("stored"));
    // The temporary QSettings above saved its change when it was destroyed; after the reset the
    // object takes up the file anew and finds the key.
    m_app.resetSettings();
    EXPECT_EQ(m_app.setting(QStringLiteral("Other/present"), QVariant(QStringLiteral("default"))).toString(),
              QLatin1String("stored"));
    EXPECT_TRUE(m_app.containsSettingGroup(QStringLiteral("Other")));
    // Group names are case-sensitive.
    EXPECT_FALSE(m_app.containsSettingGroup(QStringLiteral("other")));
}

TEST_F(SettingsTest, DefaultsGivenOutTogetherAreWrittenInOneGoAndLeaveOtherWritersValues)
{
    // Twenty defaults are handed out without any event being delivered, so they all wait in the
    // queue.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(m_app.setting(QStringLiteral("D/k%1").arg(i), QVariant(i)).toInt(), i);
    // Nothing written key by key.
    EXPECT_FALSE(QFile::exists(iniPath()));
    // The first default given out stays the key's value.
    EXPECT_EQ(m_app.setting(QStringLiteral("D/k5"), QVariant(500)).toInt(), 5);
    // Another writer (the configuration program) sets a key meanwhile.
    ASSERT_TRUE(Application::writeSettingsFile(
        iniPath(), [](QSettings& file) { file.setValue(QStringLiteral("D/k3"), QStringLiteral("theirs")); }));

    // The queue is merged into the file as it is now: a key that is already there keeps its value,
    // so k3 stays "theirs" and the other nineteen are added.
    QCoreApplication::sendPostedEvents();
    for (int i = 0; i < 20; ++i)
    {
        if (i != 3)
        {
            EXPECT_EQ(fileValue(QStringLiteral("D/k%1").arg(i)).toInt(), i) << i;
        }
    }
    EXPECT_EQ(fileValue(QStringLiteral("D/k3")).toString(), QLatin1String("theirs"));
    // The object handed out 3 for this key before, but now follows the file.
    EXPECT_EQ(m_app.setting(QStringLiteral("D/k3"), QVariant(3)).toString(), QLatin1String("theirs"));
}

TEST_F(SettingsTest, ChangesAndGroupReadsTakeTheUnwrittenDefaultsAlong)
{
    EXPECT_EQ(m_app.setting(QStringLiteral("E/default"), QVariant(1)).toInt(), 1);
    // The change writes the waiting default along with its own key, which is why the file is
    // checked without delivering events first.
    EXPECT_TRUE(m_app.changeSetting(QStringLiteral("E/changed"), QVariant(2)));
    EXPECT_EQ(fileValue(QStringLiteral("E/default")).toInt(), 1);
    EXPECT_EQ(fileValue(QStringLiteral("E/changed")).toInt(), 2);

    EXPECT_EQ(m_app.setting(QStringLiteral("F/default"), QVariant(3)).toInt(), 3);
    // Reading a group also sees the waiting default, and the file has it afterwards, again without
    // delivered events.
    EXPECT_EQ(m_app.settings(QStringLiteral("F")).value(QStringLiteral("default")).toInt(), 3);
    EXPECT_TRUE(m_app.containsSettingGroup(QStringLiteral("F")));
    EXPECT_EQ(fileValue(QStringLiteral("F/default")).toInt(), 3);
}

TEST_F(SettingsTest, WithoutFileNameReadsDefaultsAndRefusesChanges)
{
    // An empty name means there is no file: defaults are still handed out, but changes and
    // removals report failure.
    m_app.setSettingsFileName(QString());
    EXPECT_EQ(m_app.setting(QStringLiteral("G/k"), QVariant(7)).toInt(), 7);
    EXPECT_FALSE(m_app.changeSetting(QStringLiteral("G/k"), QVariant(8)));
    EXPECT_FALSE(m_app.changeSettings(QVariantMap{{QStringLiteral("G/k"), 8}}));
    EXPECT_FALSE(m_app.removeSetting(QStringLiteral("G/k")));
    // With no file to write to, the default handed out above does not count as contained.
    EXPECT_FALSE(m_app.containsSetting(QStringLiteral("G/k")));
    EXPECT_TRUE(m_app.settings(QStringLiteral("G")).isEmpty());
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(SettingsTest, ChangeAndRemove)
{
    EXPECT_TRUE(m_app.changeSetting(QStringLiteral("A/one"), QVariant(1)));
    // In this form the keys are taken relative to the group, so "two" is stored as B/two.
    EXPECT_TRUE(m_app.changeSettings(QStringLiteral("B"),
                                     {{QStringLiteral("two"), 2}, {QStringLiteral("three"), 3}}));
    EXPECT_TRUE(m_app.changeSettings({{QStringLiteral("C/four"), 4}}));
    // No events are delivered before these checks, since changes reach the file before the call
    // returns.
    EXPECT_EQ(fileValue(QStringLiteral("B/two")).toInt(), 2);
    EXPECT_EQ(fileValue(QStringLiteral("B/three")).toInt(), 3);
    EXPECT_EQ(fileValue(QStringLiteral("C/four")).toInt(), 4);

    EXPECT_TRUE(m_app.removeSetting(QStringLiteral("A/one")));
    EXPECT_TRUE(m_app.removeSettings(QStringLiteral("B")));
    EXPECT_FALSE(fileValue(QStringLiteral("A/one")).isValid());
    EXPECT_FALSE(fileValue(QStringLiteral("B/two")).isValid());
    // A key that does not exist does not make the removal of the others fail.
    EXPECT_TRUE(m_app.removeSettings(QStringList{QStringLiteral("C/four"), QStringLiteral("missing")}));
    EXPECT_FALSE(fileValue(QStringLiteral("C/four")).isValid());
}

TEST_F(SettingsTest, GroupAsNestedMap)
{
    // G is both a key with a value and a group, which a nested map can hold only by giving the
    // value a key of its own.
    ASSERT_TRUE(m_app.changeSettings({{QStringLiteral("G"), QStringLiteral("own")},
                                      {QStringLiteral("G/a"), 1},
                                      {QStringLiteral("G/sub/b"), QStringLiteral("x")},
                                      {QStringLiteral("G/sub/deeper/c"), 3},
                                      {QStringLiteral("H/other"), 4}}));
    const QVariantMap group = m_app.settings(QStringLiteral("G"));
    // The group's own value is found under the empty key.
    EXPECT_EQ(group.value(QString()).toString(), QLatin1String("own"));
    EXPECT_EQ(group.value(QStringLiteral("a")).toInt(), 1);
    const QVariantMap sub = group.value(QStringLiteral("sub")).toMap();
    EXPECT_EQ(sub.value(QStringLiteral("b")).toString(), QLatin1String("x"));
    EXPECT_EQ(sub.value(QStringLiteral("deeper")).toMap().value(QStringLiteral("c")).toInt(), 3);
    // The three entries are the empty key, "a" and "sub"; H/other lies outside the group.
    EXPECT_EQ(group.size(), 3);
    EXPECT_FALSE(sub.contains(QString()));
}

TEST_F(SettingsTest, LogLevelTable)
{
    // The stored text, the level read from it, and the text the file holds afterwards.
    struct Case
    {
        const char* stored; // null: the key is missing
        Zor::LogSeverity level;
        const char* afterwards;
    };
    // A known name is accepted in any of these spellings and left as it was stored. A number from
    // 0 to 4 is replaced by its name, so "3" becomes ALWAYS. Other numbers, unknown words, empty
    // text and a missing key all give TRACE, which is then written back.
    const Case cases[] = {
        {nullptr, Zor::LOG_TRACE, "TRACE"},
        {"info", Zor::LOG_INFO, "info"},
        {"Disabled", Zor::LOG_DISABLED, "Disabled"},
        {"DEBUG", Zor::LOG_DEBUG, "DEBUG"},
        {"3", Zor::LOG_ALWAYS, "ALWAYS"},
        {"0", Zor::LOG_TRACE, "TRACE"},
        {"4", Zor::LOG_DISABLED, "DISABLED"},
        {"9", Zor::LOG_TRACE, "TRACE"},
        {"-1", Zor::LOG_TRACE, "TRACE"},
        {"verbose", Zor::LOG_TRACE, "TRACE"},
        {"", Zor::LOG_TRACE, "TRACE"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored ? c.stored : "<missing>");
        // The first case removes the key while no file exists yet, and that has to succeed too.
        if (c.stored)
            ASSERT_TRUE(
                m_app.changeSetting(QStringLiteral("Loglevel/Console"), QString::fromLatin1(c.stored)));
        else
            ASSERT_TRUE(m_app.removeSetting(QStringLiteral("Loglevel/Console")));
        EXPECT_EQ(m_app.getLogLevel(QStringLiteral("Console")), c.level);
        // Delivers a replacement text that may still be waiting, so that the file can be compared.
        QCoreApplication::sendPostedEvents();
        EXPECT_EQ(fileValue(QStringLiteral("Loglevel/Console")).toString(), QLatin1String(c.afterwards));
    }
    // A number above the range is named DISABLED here, whereas a stored "9" is read as TRACE in
    // the table.
    EXPECT_EQ(Application::logLevelName(7), QLatin1String("DISABLED"));
}

TEST_F(SettingsTest, FileIsBoundAtFirstUseUntilReset)
{
    // This first use fixes the file in the folder that is current now.
    EXPECT_TRUE(m_app.changeSetting(QStringLiteral("G/where"), QStringLiteral("first")));
    QTemporaryDir other;
    // The relative name would now mean a file in the other folder, but the bound one stays in use
    // until the reset.
    ASSERT_TRUE(QDir::setCurrent(other.path()));
    EXPECT_EQ(m_app.setting(QStringLiteral("G/where")).toString(), QLatin1String("first"));
    EXPECT_FALSE(QFile::exists(other.filePath(QStringLiteral("Test.ini"))));

    m_app.resetSettings();
    // The newly bound file does not exist yet, so the default is handed out and queued for the
    // second folder.
    EXPECT_EQ(m_app.setting(QStringLiteral("G/where"), QStringLiteral("second")).toString(),
              QLatin1String("second"));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(QSettings(other.filePath(QStringLiteral("Test.ini")), QSettings::IniFormat)
                  .value(QStringLiteral("G/where"))
                  .toString(),
              QLatin1String("second"));
}

TEST_F(SettingsTest, WriteFailureIsReported)
{
    // A folder in the file's place, and a file in its folder's place: both fail for root too.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("Test.ini")));
    EXPECT_FALSE(m_app.changeSetting(QStringLiteral("G/k"), QVariant(1)));
    EXPECT_FALSE(m_app.changeSettings({{QStringLiteral("G/k"), 2}}));
    EXPECT_FALSE(m_app.removeSetting(QStringLiteral("G/k")));
    // Once the file can be written again, changes succeed again; the failed ones are not kept.
    ASSERT_TRUE(QDir(m_dir.path()).rmdir(QStringLiteral("Test.ini")));
    EXPECT_TRUE(m_app.changeSetting(QStringLiteral("G/other"), QVariant(5)));
    EXPECT_EQ(fileValue(QStringLiteral("G/other")).toInt(), 5);
    // Had the refused value 1 or 2 been kept, the successful change above would have carried it
    // into the file.
    EXPECT_FALSE(m_app.containsSetting(QStringLiteral("G/k")));

    QFile blocker(m_dir.filePath(QStringLiteral("notAFolder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    m_app.setSettingsFileName(QStringLiteral("notAFolder/Test.ini"));
    // Needed because the object is still bound to the earlier file, whose writes succeed.
    m_app.resetSettings();
    EXPECT_FALSE(m_app.changeSetting(QStringLiteral("G/k"), QVariant(1)));
}

TEST_F(SettingsTest, AByteOrderMarkIsReadAndTheFileWrittenBackWithoutIt)
{
    // As an editor saves it.
    QFile file(iniPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three bytes before the bracket are the UTF-8 byte order mark. Read as part of the first
    // group's name, they would hide the key below it.
    file.write("\xEF\xBB\xBF[Loglevel]\nEnableHistoryLogging=false\n");
    file.close();
    // The default is the opposite of the stored value, so a key that was not found would give true
    // and fail here.
    EXPECT_FALSE(m_app.setting(QStringLiteral("Loglevel/EnableHistoryLogging"), true).toBool());

    LogCapture log;
    EXPECT_TRUE(m_app.changeSetting(QStringLiteral("Loglevel/Global"), QStringLiteral("INFO")));
    // The file has to begin with the bracket, which shows that the mark is gone after the first
    // write.
    EXPECT_TRUE(iniBytes().startsWith("[Loglevel]\n")) << iniBytes().toStdString();
    EXPECT_EQ(fileValue(QStringLiteral("Loglevel/EnableHistoryLogging")).toString(), QLatin1String("false"));
    EXPECT_EQ(fileValue(QStringLiteral("Loglevel/Global")).toString(), QLatin1String("INFO"));
    // Neither a failed write nor a recovery may be reported for this file.
    EXPECT_EQ(log.linesWith(QStringLiteral("settings file")), QStringList());
}

// A file that cannot be written is named with the system's reason once, however often it is
// tried; the defaults given out meanwhile are kept and tried again after a pause, and go with
// the next change.
TEST_F(SettingsTest, AFailingWriteIsReportedOnceAndItsDefaultsAreTriedAgain)
{
    const QString folder = m_dir.filePath(QStringLiteral("later"));
    const QString path = folder + QStringLiteral("/Test.ini");
    // An absolute path in a folder that is not made until later, so writes fail for now.
    m_app.setSettingsFileName(path);
    LogCapture log;
    // Twenty rounds, each with a new default, a delivery of the queue and a change that fails. All
    // of them together may leave just one line in the log.
    for (int round = 0; round < 20; ++round)
    {
        m_app.setting(QStringLiteral("D/k%1").arg(round), QVariant(round));
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(m_app.changeSetting(QStringLiteral("C/k"), QVariant(round)));
    }
    const QStringList failures = log.linesWith(QStringLiteral("settings file ") + path);
    ASSERT_EQ(failures.size(), 1) << failures.join('\n').toStdString();
    EXPECT_TRUE(failures.first().endsWith(QLatin1String("No such file or directory")))
        << failures.first().toStdString();
    // The first round's default is still held after the failures.
    EXPECT_TRUE(m_app.containsSetting(QStringLiteral("D/k0")));

    // The next try, without any change, once the folder is there.
    ASSERT_TRUE(QDir().mkpath(folder));
    // Bounds the wait for the retry, which comes from the event loop; the loop below handles
    // events in slices of at most 50 ms until the file appears.
    QDeadlineTimer deadline(ZorTest::s_nWaitLimitMs);
    while (!QFile::exists(path) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_TRUE(QFile::exists(path));
    const QSettings written(path, QSettings::IniFormat);
    for (int round = 0; round < 20; ++round)
        EXPECT_EQ(written.value(QStringLiteral("D/k%1").arg(round)).toInt(), round);
    // A failed change was reported to its caller by the return value, so it is not tried again as
    // the defaults are.
    EXPECT_FALSE(written.contains(QStringLiteral("C/k"))) << "a failed change is the caller's";
    // The recovery is reported once too.
    EXPECT_EQ(
        log.linesWith(QStringLiteral("Settings file ") + path + QStringLiteral(" is written again")).size(),
        1);
}

TEST_F(SettingsTest, QuickChangesOfOneSizeAreReadBackAtOnce)
{
    // Each write leaves a file of the same size, often within one clock tick of the last.
    for (int value = 10; value < 100; ++value)
    {
        // The values 10 to 99 all have two digits, so the file's size does not change between
        // writes. A reader that went by size and time stamp alone could miss one and return the
        // previous value.
        ASSERT_TRUE(m_app.changeSetting(QStringLiteral("G/v"), QVariant(value)));
        // With no default and nothing queued, a key that was not found would read as 0, outside
        // the tested values.
        ASSERT_EQ(m_app.setting(QStringLiteral("G/v"), QVariant(), true).toInt(), value);
    }
    EXPECT_EQ(fileValue(QStringLiteral("G/v")).toInt(), 99);
}

TEST_F(SettingsTest, EightThreadsWriteWithoutLostKeys)
{
    // 8 threads with 40 keys give 320 keys. The value t * 1000 + k differs for each of them:
    // thread 3 writes 3007 for key 7.
    constexpr int threads = 8;
    constexpr int keysPerThread = 40;
    std::vector<std::thread> writers;
    for (int t = 0; t < threads; ++t)
    {
        writers.emplace_back(
            [this, t]
            {
                for (int k = 0; k < keysPerThread; ++k)
                {
                    const QString key = QStringLiteral("T%1/k%2").arg(t).arg(k);
                    // Odd keys are changed and written at once, even keys are queued as defaults,
                    // so both ways of writing run against each other.
                    if (k % 2)
                        m_app.changeSetting(key, QVariant(t * 1000 + k));
                    else
                        m_app.setting(key, QVariant(t * 1000 + k));
                }
            });
    }
    for (std::thread& writer : writers)
        writer.join();
    // No events need to be delivered first: the last key of a thread is number 39, an odd one, and
    // that change takes along the defaults still waiting.
    QSettings reader(iniPath(), QSettings::IniFormat);
    EXPECT_EQ(reader.allKeys().size(), threads * keysPerThread);
    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < keysPerThread; ++k)
            EXPECT_EQ(reader.value(QStringLiteral("T%1/k%2").arg(t).arg(k)).toInt(), t * 1000 + k);
}

// Run as a child process by TwoProcessesWriteOneFile: writes its keys into the named file.
TEST(SettingsChildMode, Writer)
{
    // Both values come from the parent through the environment. In an ordinary run the file name
    // is unset and the test skips itself.
    const QByteArray file = qgetenv("ZOR_TEST_SETTINGS_FILE");
    const QString prefix = QString::fromLocal8Bit(qgetenv("ZOR_TEST_SETTINGS_PREFIX"));
    if (file.isEmpty())
        GTEST_SKIP() << "only run as a child of SettingsTest.TwoProcessesWriteOneFile";
    TestApplication app;
    app.setSettingsFileName(QString::fromLocal8Bit(file));
    // Sixty separate writes, so that the two processes have many chances to overlap.
    for (int k = 0; k < 60; ++k)
        ASSERT_TRUE(app.changeSetting(QStringLiteral("%1/k%2").arg(prefix).arg(k), QVariant(k)));
}

TEST_F(SettingsTest, TwoProcessesWriteOneFile)
{
    std::vector<std::unique_ptr<QProcess>> children;
    // Both children are started before either is waited for, otherwise they would write one after
    // the other.
    for (const char* prefix : {"P1", "P2"})
    {
        auto child = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZOR_TEST_SETTINGS_FILE"), iniPath());
        env.insert(QStringLiteral("ZOR_TEST_SETTINGS_PREFIX"), QString::fromLatin1(prefix));
        child->setProcessEnvironment(env);
        // Starts this same test program again, limited to the writer test.
        child->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=SettingsChildMode.Writer")});
        children.push_back(std::move(child));
    }
    for (auto& child : children)
    {
        ASSERT_TRUE(child->waitForFinished(60000));
        EXPECT_EQ(child->exitCode(), 0) << child->readAllStandardOutput().toStdString();
    }
    // Both prefixes must have all 60 keys; a process that wrote back an outdated copy of the file
    // would have dropped keys of the other.
    QSettings reader(iniPath(), QSettings::IniFormat);
    for (const char* prefix : {"P1", "P2"})
        for (int k = 0; k < 60; ++k)
            EXPECT_EQ(reader.value(QStringLiteral("%1/k%2").arg(QLatin1String(prefix)).arg(k)).toInt(), k)
                << prefix << k;
}

// A member of the group that shares the folder puts a link or a FIFO in place of the settings
// file or of its write lock: the write is refused in words, nothing the link points to is read,
// written or made, and the next write after the name is a plain file again succeeds.
TEST_F(SettingsTest, ALinkOrFifoInPlaceOfTheFileOrItsLockIsRefusedAndLeftAsItIs)
{
    // Uses a folder of its own below the test folder, which is why "private" shows up in the final
    // listing.
    ZorTest::PlantedNames planted(m_dir.filePath(QStringLiteral("private")).toStdString());
    ASSERT_TRUE(planted.isValid());
    // The two names that get replaced, each with the beginning of the message expected when it is
    // refused.
    const struct
    {
        const char* name;
        const char* failure;
    } names[] = {{"Test.ini", "Failed to write settings file "},
                 {"Test.ini.writelock", "Failed to lock settings file "}};
    for (const auto& c : names)
        for (const ZorTest::Planted kind :
             {ZorTest::Planted::LinkToFile, ZorTest::Planted::LinkToMissing, ZorTest::Planted::Fifo})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + ZorTest::plantedName(kind));
            const std::string path = m_dir.filePath(QLatin1String(c.name)).toStdString();
            ::unlink(path.c_str()); // the lock file the last write left
            ASSERT_TRUE(planted.plant(path, kind));
            QString failure;
            EXPECT_FALSE(Application::writeSettingsFile(
                iniPath(), [](QSettings& file) { file.setValue(QStringLiteral("G/k"), 1); }, &failure));
            // A FIFO is refused for not being a plain file, a link with ELOOP, the system's error
            // for a symbolic link that may not be followed.
            const int refusal = kind == ZorTest::Planted::Fifo ? Zor::SharedFolder::NotAFile : ELOOP;
            // The whole message is compared: the beginning, the path of the settings file (also
            // when its lock is the cause), the joining words and the reason. The name is turned
            // into a std::string so that its characters are compared and not the pointers.
            EXPECT_EQ(failure, QLatin1String(c.failure) + iniPath() +
                                   (c.name == std::string("Test.ini") ? QStringLiteral(": ")
                                                                      : QStringLiteral(" for writing: ")) +
                                   QString::fromStdString(
                                       Zor::SharedFolder::refusal(path, refusal, "the data folder")));
            // An empty text means that nothing planted was altered by the refused write.
            EXPECT_EQ(planted.changes(path, kind), "");
            // Removes the link or the FIFO itself, not what a link points to.
            ASSERT_EQ(::unlink(path.c_str()), 0);
            // The same call as above with 2 instead of 1, so the value read back can only come
            // from this second write.
            EXPECT_TRUE(Application::writeSettingsFile(
                iniPath(), [](QSettings& file) { file.setValue(QStringLiteral("G/k"), 2); }, &failure))
                << failure.toStdString();
            EXPECT_EQ(fileValue(QStringLiteral("G/k")).toInt(), 2);
            // Frees the name for the next kind to be planted.
            ASSERT_TRUE(QFile::remove(iniPath()));
        }
    // A FIFO is not even read: reading it would wait for a writer for ever.
    const std::string path = iniPath().toStdString();
    ASSERT_TRUE(planted.plant(path, ZorTest::Planted::Fifo));
    // Run with a time limit, so that a read that blocks fails the test instead of hanging it.
    const ZorTest::CallEnd read = ZorTest::callBounded(
        [&](std::string&)
        {
            // The reset makes the next read go to the planted name. It has to give the default 7,
            // which is turned into 0 for success.
            m_app.resetSettings();
            return m_app.setting(QStringLiteral("G/k"), QVariant(7), true).toInt() == 7 ? 0 : 1;
        },
        std::chrono::seconds(10), {path});
    EXPECT_TRUE(read.ended) << "still reading after 10 s";
    EXPECT_EQ(read.result, 0) << "not the default";
    ASSERT_EQ(::unlink(path.c_str()), 0);

    // Nothing is left beside the file.
    QStringList left = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // Sorted so that the comparison does not depend on the folder's order; the capital T comes
    // before the small p. The lock file stays after a write and is therefore expected here.
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("Test.ini.writelock"), QStringLiteral("private")}))
        << left.join(QLatin1Char(' ')).toStdString();
}

} // namespace
