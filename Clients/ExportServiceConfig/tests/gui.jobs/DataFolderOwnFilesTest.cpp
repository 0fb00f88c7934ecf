// The program's own files in the data folder, which any member of its group may replace: the
// settings file "Zor.FerrowConfig.ini" and the shared export folder "Export". Whatever the
// folder hands down, the settings file ends with its group and rights; a link or a FIFO at
// either name is never followed: what it points to keeps owner, group, mode and content, a
// missing name stays missing, and the program's log (its standard error) says why in words.
// The data folder here belongs to an account and group that have no name on the machine, without
// the set-group-id bit; the program runs as root, as the tests do.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"

#include "WaitLimit.h"

#include "config/GuiSettings.h"
#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSysInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Zor::Vyr;
using ZorTest::GuiTestEnvironment;

namespace DataFolderOwnFilesTest
{

// The first id upwards that no account and no group of this machine has.
unsigned nameLessId(unsigned id)
{
    while (::getpwuid(id) || ::getgrgid(id))
        ++id;
    return id;
}
const uid_t s_nFolderOwner = nameLessId(47300);
const gid_t s_nFolderGroup = s_nFolderOwner;

// What a name holds, as it is (a link is not followed); content only for a regular file, the
// names in it for a folder.
struct Held
{
    bool exists = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    QByteArray content;
    QStringList entries;
    bool operator==(const Held& other) const
    {
        return exists == other.exists && uid == other.uid && gid == other.gid && mode == other.mode &&
               content == other.content && entries == other.entries;
    }
};

Held heldAt(const QString& path)
{
    struct stat info = {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    Held held{true, info.st_uid, info.st_gid, static_cast<mode_t>(info.st_mode & 07777), {}, {}};
    if (S_ISREG(info.st_mode))
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            held.content = file.readAll();
    }
    else if (S_ISDIR(info.st_mode))
        held.entries = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    return held;
}

// Where the link at the path points, as it was written.
QString linkText(const QString& path)
{
    char text[4096];
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text, sizeof text);
    return length < 0 ? QString() : QFile::decodeName(QByteArray(text, length));
}

std::string describe(const Held& held)
{
    char text[64];
    std::snprintf(text, sizeof text, "%s %u:%u %04o", held.exists ? "present" : "missing", unsigned(held.uid),
                  unsigned(held.gid), unsigned(held.mode));
    return text;
}

// The program's standard error (its log) in a file, while it lives.
class ProgramLog
{
public:
    explicit ProgramLog(const QString& file) : m_file(file)
    {
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int fd =
            ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    ~ProgramLog() { restore(); }
    ProgramLog(const ProgramLog&) = delete;
    ProgramLog& operator=(const ProgramLog&) = delete;

    // Its lines so far.
    QStringList lines()
    {
        std::fflush(stderr);
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

private:
    QString m_file;
    int m_saved = -1;
};

class DataFolderOwnFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root: the data folder is handed to an account and a group of no name";
        ASSERT_TRUE(QDir().mkpath(data()));
        ASSERT_EQ(::chown(QFile::encodeName(data()).constData(), s_nFolderOwner, s_nFolderGroup), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(data()).constData(), 0770), 0);
        // Only root may enter it: a root-only file and folder, and a name that is missing.
        ASSERT_TRUE(QDir().mkpath(rootOnly(QStringLiteral("folder"))));
        QFile secret(rootOnly(QStringLiteral("secret")));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("root's alone\n");
        secret.close();
        QFile inside(rootOnly(QStringLiteral("folder/inside")));
        ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
        inside.close();
        for (const auto& [name, mode] : {std::pair{"", 0700}, {"secret", 0600}, {"folder", 0700}})
            ASSERT_EQ(::chmod(QFile::encodeName(rootOnly(QLatin1String(name))).constData(), mode_t(mode)), 0);
    }

    static QString data(const QString& name = QString())
    {
        const QString folder = GuiTestEnvironment::dataFolder();
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }
    static QString rootOnly(const QString& name = QString())
    {
        const QString folder = GuiTestEnvironment::testFolder() + QStringLiteral("/root-only");
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }
    static QString logFile() { return GuiTestEnvironment::testFolder() + QStringLiteral("/stderr.txt"); }

    // The name replaced by what a member planted: a link to the target, or a FIFO (empty target).
    static ::testing::AssertionResult plant(const QString& name, const QString& target)
    {
        const QByteArray path = QFile::encodeName(data(name));
        ::unlink(path.constData());
        const int made = target.isEmpty()
                             ? ::mkfifo(path.constData(), 0444)
                             : ::symlink(QFile::encodeName(target).constData(), path.constData());
        if (made != 0)
            return ::testing::AssertionFailure() << path.constData() << ": " << std::strerror(errno);
        return ::testing::AssertionSuccess();
    }

    static JobWidget* firstJob(FerrowConfigGUI& window)
    {
        return qobject_cast<JobWidget*>(window.findChild<JobTabWidget*>("JobTabs")->widget(0));
    }
};

TEST_F(DataFolderOwnFiles, TheSettingsFileOfALoginHasTheFoldersGroupAndItsRights)
{
    const QString ini = data(QStringLiteral("Zor.FerrowConfig.ini"));
    // A lock file of Qt's kind beside it, naming a live process (this one): Qt's own settings
    // writer would wait for it (or take it away once it is old), on the window's thread.
    const QString qtLock = ini + QStringLiteral(".lock");
    {
        QFile lock(qtLock);
        ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
        lock.write(QStringLiteral("%1\n%2\n%3\n")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QCoreApplication::applicationName(), QSysInfo::machineHostName())
                       .toUtf8());
    }
    const Held lockBefore = heldAt(qtLock);
    {
        auto window = ZorTest::openMainWindow();
        ASSERT_TRUE(window->isLoggedIn());
        // Written by the program itself after the login (the login dialog's place, the files read).
        ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(ini); }, ZorTest::s_nWaitLimitMs));
        const Held written = heldAt(ini);
        EXPECT_EQ(written.gid, s_nFolderGroup) << describe(written);
        EXPECT_EQ(written.mode, 0660u) << describe(written);
        EXPECT_FALSE(written.content.isEmpty());
    }
    // Also when this program's next write replaces it.
    guiSettings().setValue(QStringLiteral("FerrowConfig/LastLogSearch"), QStringLiteral("next"));
    QString error;
    EXPECT_TRUE(writeGuiSettingsFile(&error)) << error.toStdString();
    const Held rewritten = heldAt(ini);
    EXPECT_EQ(rewritten.gid, s_nFolderGroup) << describe(rewritten);
    EXPECT_EQ(rewritten.mode, 0660u) << describe(rewritten);
    EXPECT_TRUE(rewritten.content.contains("LastLogSearch=next"));
    EXPECT_TRUE(heldAt(qtLock) == lockBefore) << describe(heldAt(qtLock));
    // Nothing else of the settings' is left in the data folder (no temporary file).
    EXPECT_EQ(
        QDir(data()).entryList({QStringLiteral("*FerrowConfig.ini?*")}, QDir::AllEntries | QDir::Hidden),
        QStringList{QFileInfo(qtLock).fileName()});
}

TEST_F(DataFolderOwnFiles, ASettingsFileAMemberReplacedIsNeitherFollowedNorMadeAndTheLogSaysWhy)
{
    const QString name = QStringLiteral("Zor.FerrowConfig.ini");
    const QString link = QStringLiteral("Zor.FerrowConfig.ini is a symbolic link; files in the data folder "
                                        "are never reached through a link");
    const QString fifo = QStringLiteral("Zor.FerrowConfig.ini is not a regular file (a FIFO, a socket or a "
                                        "device); only regular files are written in the data folder");
    // Columns: what the name points to (empty: a FIFO in its place), the line that says why.
    const std::pair<QString, QString> rows[] = {{rootOnly(QStringLiteral("secret")), link},
                                                {rootOnly(QStringLiteral("missing")), link},
                                                {QString(), fifo}};
    for (const auto& [target, why] : rows)
    {
        SCOPED_TRACE(target.isEmpty() ? std::string("a FIFO") : target.toStdString());
        resetGuiSettingsForTest();
        ASSERT_TRUE(plant(name, target));
        const Held targetBefore = heldAt(target);
        const Held plantedBefore = heldAt(data(name));
        QString error;
        {
            ProgramLog log(logFile());
            auto window = ZorTest::openMainWindow();
            ASSERT_TRUE(window->isLoggedIn());
            // The program goes on with its settings in memory.
            guiSettings().setValue(QStringLiteral("FerrowConfig/LastLogSearch"), QStringLiteral("kept"));
            EXPECT_FALSE(writeGuiSettingsFile(&error));
            QApplication::processEvents();
            EXPECT_EQ(guiSettings().value(QStringLiteral("FerrowConfig/LastLogSearch"), QString()).toString(),
                      QStringLiteral("kept"));
            window.reset();
            resetGuiSettingsForTest();
            // Said once, whatever number of writes it refused.
            EXPECT_EQ(log.lines().filter(why).size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(log.lines().contains(QStringLiteral("Zor.FerrowConfiguration: ") + why))
                << log.lines().join(QLatin1Char('\n')).toStdString();
        }
        EXPECT_EQ(error, why);
        EXPECT_TRUE(heldAt(target) == targetBefore) << describe(heldAt(target));
        EXPECT_TRUE(heldAt(data(name)) == plantedBefore) << describe(heldAt(data(name)));
        if (!target.isEmpty())
        {
            EXPECT_EQ(linkText(data(name)), target);
        }
    }

    // Once the name is free again, the next write puts the settings there.
    ASSERT_EQ(::unlink(QFile::encodeName(data(name)).constData()), 0);
    guiSettings().setValue(QStringLiteral("FerrowConfig/LastLogSearch"), QStringLiteral("again"));
    QString error;
    EXPECT_TRUE(writeGuiSettingsFile(&error)) << error.toStdString();
    const Held written = heldAt(data(name));
    EXPECT_EQ(written.mode, 0660u) << describe(written);
    EXPECT_EQ(written.gid, s_nFolderGroup) << describe(written);
    EXPECT_TRUE(written.content.contains("LastLogSearch=again"));
    EXPECT_FALSE(heldAt(rootOnly(QStringLiteral("missing"))).exists);
}

TEST_F(DataFolderOwnFiles, AnExportFolderAMemberReplacedIsNeitherEnteredNorMadeAndTheLogSaysWhy)
{
    const QString why = QStringLiteral(
        "Export is a symbolic link; folders in the data folder are never reached through a link");
    // What the name points to: a folder only root may enter, a name missing in it.
    for (const QString& target :
         {rootOnly(QStringLiteral("folder")), rootOnly(QStringLiteral("folder/missing"))})
    {
        SCOPED_TRACE(target.toStdString());
        resetGuiSettingsForTest();
        ASSERT_TRUE(plant(QStringLiteral("Export"), target));
        const Held before = heldAt(target);
        ProgramLog log(logFile());
        // No configuration yet: the reading after the login makes the first job, with the folder
        // a new job is given.
        auto window = ZorTest::openMainWindow();
        JobWidget* job = firstJob(*window);
        ASSERT_NE(job, nullptr);
        const QString folder = job->findChild<QLineEdit*>("ExportPath")->text();
        window.reset();
        log.restore();
        EXPECT_FALSE(folder.startsWith(data())) << folder.toStdString();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("Zor.FerrowConfiguration: ") + why))
            << log.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(heldAt(target) == before) << describe(heldAt(target));
        EXPECT_EQ(linkText(data(QStringLiteral("Export"))), target);
    }
    EXPECT_TRUE(heldAt(rootOnly(QStringLiteral("folder"))).entries == QStringList{QStringLiteral("inside")});
}

} // namespace DataFolderOwnFilesTest
