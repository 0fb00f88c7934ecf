// The main of every GUI test program: real widgets on Qt's offscreen platform, one fresh set of
// folders per test, and the message and file-dialog seams installed.

#include "FileDialogSeam.h"
#include "GuiTestEnvironment.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"

#include "config/GuiSettings.h"

#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        setEnv("ZOR_COMMON_APPDATA", s_testFolder + QStringLiteral("/common"));
        setEnv("HOME", s_testFolder + QStringLiteral("/home"));
        setEnv("XDG_RUNTIME_DIR", s_testFolder + QStringLiteral("/run"));
        Zor::Vyr::resetGuiSettingsForTest();
        Zor::Vyr::setLanguageTable({});
        Zor::Vyr::setCurrentLanguage(QString());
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No platform theme: no native dialogs, the same look on every machine.
    qputenv("QT_QPA_PLATFORMTHEME", "");
    testing::InitGoogleTest(&argc, argv);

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
