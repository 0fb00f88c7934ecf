// The main of every GUI test program: real widgets on Qt's offscreen platform, one fresh set of
// folders per test, and the message and file-dialog seams installed.
// Taking pictures for docs/gui (ZOR_SCREENSHOT_DIR), the tests use the installed program's own
// data folder (/var/lib/zor/ferrow), so that the pictures show the paths a user sees; that is
// done only over a private tmpfs there (scripts/screenshots.sh mounts one in a mount namespace of
// its own), which each test starts empty, never over an installation's folder.

#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/GuiSettings.h"
#include "dialogs/ShareTestProcess.h"
#include "window/QtTranslation.h"

#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

// Leaks inside Qt's platform plug-ins and fontconfig, which keep process-wide caches until exit.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libQt6XcbQpa.so\n"
           "leak:libqoffscreen.so\n"
           // Samba's client library (the share dialog's test): see SambaLeakSuppression.h.
           "leak:libtalloc.so\n";
}

namespace ZorTest
{

namespace
{

QTemporaryDir* s_baseFolder = nullptr;
QString s_testFolder;
int s_testNumber = 0;
// The common application-data folder the pictures are taken over, or empty in a normal run.
QString s_pictureAppData;

// True when the folder is a tmpfs mounted there, so that emptying it loses nothing of a machine.
bool isTmpfsMountPoint(const QString& folder)
{
    struct statfs fs = {};
    struct stat self = {};
    struct stat parent = {};
    const QByteArray path = QFile::encodeName(folder);
    return statfs(path.constData(), &fs) == 0 && fs.f_type == TMPFS_MAGIC &&
           stat(path.constData(), &self) == 0 && stat((path + "/..").constData(), &parent) == 0 &&
           self.st_dev != parent.st_dev;
}

void emptyFolder(const QString& folder)
{
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries)
    {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

void setEnv(const char* name, const QString& value)
{
    qputenv(name, QFile::encodeName(value));
}

class PerTestFolders : public testing::EmptyTestEventListener
{
    void OnTestStart(const testing::TestInfo&) override
    {
        s_testFolder = s_baseFolder->filePath(QString::number(++s_testNumber));
        QDir(s_testFolder).mkpath(QStringLiteral("home"));
        QDir(s_testFolder).mkpath(QStringLiteral("run"));
        QFile::setPermissions(s_testFolder + QStringLiteral("/run"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (s_pictureAppData.isEmpty())
            setEnv("ZOR_COMMON_APPDATA", s_testFolder + QStringLiteral("/common"));
        else
            emptyFolder(s_pictureAppData);
        setEnv("HOME", s_testFolder + QStringLiteral("/home"));
        setEnv("XDG_RUNTIME_DIR", s_testFolder + QStringLiteral("/run"));
        Zor::Vyr::resetGuiSettingsForTest();
        Zor::Vyr::setLanguageTable({});
        Zor::Vyr::setCurrentLanguage(QString());
        // Qt's own texts in English again, whichever language the test before chose.
        Zor::Vyr::QtTranslation::use(QString());
        MessageBoxSeam::reset();
        FileDialogSeam::reset();
    }

    void OnTestEnd(const testing::TestInfo&) override
    {
        qDeleteAll(ModalDriver::pendingDrivers()->children());
        // Widgets deleted with deleteLater go now, while the folder still exists.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Zor::Vyr::resetGuiSettingsForTest();
        QDir::setCurrent(s_baseFolder->path());
        QDir(s_testFolder).removeRecursively();
    }
};

} // namespace

QString GuiTestEnvironment::testFolder()
{
    return s_testFolder;
}

QString GuiTestEnvironment::dataFolder()
{
    return Zor::Vyr::CommonAppData::programPath();
}

} // namespace ZorTest

int main(int argc, char** argv)
{
    // The share dialog's test runs in a child process: this program started once more.
    if (Zor::Vyr::ShareTestProcess::isChildRequest(argc, argv))
        Zor::Vyr::ShareTestProcess::runChild();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No platform theme: no native dialogs, the same look on every machine.
    qputenv("QT_QPA_PLATFORMTHEME", "");
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsEmpty("ZOR_SCREENSHOT_DIR"))
    {
        qunsetenv("ZOR_COMMON_APPDATA");
        ZorTest::s_pictureAppData = Zor::Vyr::CommonAppData::path();
        if (!ZorTest::isTmpfsMountPoint(ZorTest::s_pictureAppData))
        {
            std::fprintf(stderr,
                         "ZOR_SCREENSHOT_DIR is set but %s is no tmpfs of its own: the pictures are taken "
                         "by scripts/screenshots.sh, which mounts one in a private mount namespace\n",
                         qPrintable(ZorTest::s_pictureAppData));
            return 2;
        }
    }

    auto baseFolder = std::make_unique<QTemporaryDir>();
    if (!baseFolder->isValid())
        return 2;
    ZorTest::s_baseFolder = baseFolder.get();
    // The application's own start-up looks for these too.
    QDir(baseFolder->path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(baseFolder->filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(baseFolder->filePath(QStringLiteral("run"))));
    qputenv("HOME", QFile::encodeName(baseFolder->path()));

    QApplication::setStyle(QStringLiteral("fusion"));
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    testing::UnitTest::GetInstance()->listeners().Append(new ZorTest::PerTestFolders);
    const int result = RUN_ALL_TESTS();
    QDir::setCurrent(QDir::tempPath());
    return result;
}
