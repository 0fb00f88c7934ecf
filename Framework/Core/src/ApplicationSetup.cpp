/*
 * Holds the process-wide setup state: one settings object, created on first request and kept until
 * it is released, plus folder paths derived from configuration. Other methods reach that object
 * through a shared static pointer, with s_settingsLock guarding its creation and deletion. Path
 * helpers fall back to a place relative to the program's folder, and a configured folder is
 * created on demand.
 */
#include <Zor/Vyr/Application.h>

#include <Zor/SocketAddress.h>
#include <Zor/Vyr/SetupConfigData.h>

#include "FrameworkLog.h"
#include "MachineConfig.h"
#include "SetupFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace Zor::Vyr
{

SetupConfigData* Application::s_setupConfig = nullptr;
QString Application::s_UpdaterConfigPath;

namespace
{
// The program's folder, also before a Qt core application exists.
QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}
} // namespace

const SetupConfigData* Application::setupConfig()
{
    QMutexLocker lock(&s_settingsLock);
    if (!s_setupConfig)
        s_setupConfig = new SetupConfigData();
    return s_setupConfig;
}

// Pointers handed out by setupConfig() dangle after this; a later setupConfig() call builds a new
// object.
void Application::releaseSetupConfig()
{
    QMutexLocker lock(&s_settingsLock);
    delete s_setupConfig;
    s_setupConfig = nullptr;
    SetupFile::clear();
}

// A non-empty result is cached, so later changes to the setting go unnoticed.
QString Application::updaterConfigPath()
{
    if (!s_UpdaterConfigPath.isEmpty())
        return s_UpdaterConfigPath;
    QString path = MachineConfig::value(QStringLiteral("Common/UpdaterConfigPath"));
    // Only a null value selects the default; an empty one is kept, and looked up again next time.
    if (path.isNull())
        path = defaultUpdaterConfigPath();
    s_UpdaterConfigPath = QDir::toNativeSeparators(path);
    return s_UpdaterConfigPath;
}

QString Application::defaultUpdaterConfigPath()
{
    // A program in /opt/a/b gets /opt/Updater/config.
    return QDir::toNativeSeparators(
        QFileInfo(QDir(programFolder()), QStringLiteral("../../Updater/config")).absoluteFilePath());
}

QString Application::updaterConfigPath(const QString& fileName)
{
    // An absolute fileName ignores the configured folder.
    return QDir::toNativeSeparators(QFileInfo(QDir(updaterConfigPath()), fileName).absoluteFilePath());
}

void Application::initDataPaths()
{
    // Must come first: it creates the object dereferenced below.
    setupConfig();
    QMutexLocker lock(&s_settingsLock);
    s_setupConfig->initDataPaths();
}

bool Application::isIPv4Enabled()
{
    return Zor::SocketAddress::s_AllowedTypes == Zor::SocketAddress::AllowBoth ||
           Zor::SocketAddress::s_AllowedTypes == Zor::SocketAddress::AllowIPv4;
}

bool Application::isIPv6Enabled()
{
    return Zor::SocketAddress::s_AllowedTypes == Zor::SocketAddress::AllowBoth ||
           Zor::SocketAddress::s_AllowedTypes == Zor::SocketAddress::AllowIPv6;
}

QString Application::getPrefferedLocalAddress()
{
    // Creates nothing: without a settings object the result is a null string.
    return s_setupConfig ? s_setupConfig->preferredLocalAddress() : QString();
}

bool Application::createConfiguredPath(const QString& path)
{
    const QString native = QDir::toNativeSeparators(path);
    if (QFileInfo(native).isDir())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Configured path " << native << " exists";
        return true;
    }
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Creating configured path " << native;
    // mkpath also creates missing parents; an empty path counts as failure.
    if (!native.isEmpty() && QDir().mkpath(native))
        return true;
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
        << "Fatal error: Configured path " << native << " does not exist and could not be created";
    // Ends the event loop when it runs; before it runs the caller goes on.
    QCoreApplication::exit(1001);
    // Callers must act on false: main() and defaultWorkingDirectory() record the folder in
    // m_fatalFolder, which makes main() return 1001.
    return false;
}

} // namespace Zor::Vyr
