/*
 * Decides where crash reports go, installs and removes the signal-based crash handler, and writes
 * a text log for an uncaught exception. The base folder is shared state behind a mutex and is read
 * when the handler is installed, so it has to be set before installCrashHandler. The exception log
 * works independently of the installed handler and needs only the exception pointer.
 */
#include <Zor/Vyr/CrashHandler.h>

#include "CrashSignals.h"
#include "FrameworkLog.h"
#include "ProgramFile.h"

#include <Zor/Vyr/Application.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <cerrno>
#include <cstdlib>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

QMutex g_folderMutex;
QString g_baseFolder;

// The program file: Qt knows it while a core application exists, the kernel always.
QString programFilePath()
{
    if (QCoreApplication::instance())
    {
        const QString path = QCoreApplication::applicationFilePath();
        if (!path.isEmpty())
            return path;
    }
    char buffer[4096];
    // readlink writes no terminating zero, so the length it returns is passed on to the
    // conversion.
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0)
        return QString();
    return QString::fromLocal8Bit(buffer, length);
}

QString demangled(const std::type_info& type)
{
    int status = 0;
    // The demangler allocates its result with malloc, hence free as the deleter; if it fails, the
    // raw type name is used.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

} // namespace

// An empty folder brings back the fallbacks in crashReportFolder.
void setCrashReportBaseFolder(const QString& folder)
{
    QMutexLocker lock(&g_folderMutex);
    g_baseFolder = folder;
}

QString crashReportFolder()
{
    // The base is copied under the lock, which is released before the application is asked for its
    // logging path.
    QString base;
    {
        QMutexLocker lock(&g_folderMutex);
        base = g_baseFolder;
    }
    // The log folder of a running application, else the working folder.
    if (base.isEmpty())
        if (const Application* application = Application::instance())
            base = application->getLoggingPath();
    if (base.isEmpty())
        base = QDir::currentPath();
    // Made absolute, so a later change of the working folder does not move the reports.
    return QDir(base).absoluteFilePath(QStringLiteral("CrashDumps"));
}

bool installCrashHandler()
{
    // A second call succeeds but keeps the first installation, including the folder it was given.
    if (CrashSignals::installed())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Crashhandler already installed!";
        return true;
    }
    // Both byte arrays are named so that the pointers taken from them stay valid during the
    // install call.
    const QByteArray folder = QFile::encodeName(crashReportFolder());
    const QByteArray program = QFile::encodeName(programFilePath());
    if (!CrashSignals::install(folder.constData(), program.constData()))
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Installing Crashhandler failed!";
        return false;
    }
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Crashhandler successfully installed!";
    return true;
}

bool removeCrashHandler()
{
    if (CrashSignals::remove())
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Crashhandler successfully uninstalled!";
        return true;
    }
    frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR) << "Uninstalling Crashhandler failed!";
    return false;
}

void prepareThreadForCrashHandler()
{
    CrashSignals::prepareThread();
}

void logUncaughtExceptionBeforeCrash(std::exception_ptr exception)
{
    // The outer try also covers failures while the report is being built, such as a failed
    // allocation.
    try
    {
        QString typeName = QStringLiteral("Unknown");
        QString message = QStringLiteral("Unknown error");
        try
        {
            // Rethrowing is the way to get at the exception's type; a null pointer skips it and
            // the report keeps the "Unknown" texts.
            if (exception)
                std::rethrow_exception(exception);
        }
        catch (const std::exception& error)
        {
            // typeid on a reference to a polymorphic class gives the dynamic type, so the log
            // names the class actually thrown.
            typeName = demangled(typeid(error));
            message = QString::fromLocal8Bit(error.what());
        }
        catch (const std::exception* error)
        {
            // A thrown null pointer has nothing to read and keeps the defaults.
            if (error)
            {
                typeName = demangled(typeid(*error)) + QStringLiteral(" [thrown as pointer]");
                message = QString::fromLocal8Bit(error->what());
            }
        }
        catch (...)
        {
        }

        const QString path = programFilePath();
        const QDateTime now = QDateTime::currentDateTime();
        const QString fileName =
            QStringLiteral("%1.Crash.%2.log")
                .arg(ProgramFile::moduleName(path), now.toString(QStringLiteral("yyyy-MM-dd HHmmss.zzz")));

        // The message may carry details nobody else should read: owner-only, never through a link.
        const QByteArray encoded = QFile::encodeName(fileName);
        // The mode given to open counts only for a newly created file, so fchmod then sets it on
        // one that already existed as well.
        const int fd =
            ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        ::fchmod(fd, 0600);
        QFile file;
        // AutoCloseHandle passes the descriptor to the QFile once open succeeds; on failure it is
        // still ours to close.
        if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        {
            ::close(fd);
            return;
        }
        QTextStream out(&file);
        const QDateTime seconds = now.addMSecs(-now.time().msec());
        out << QFileInfo(path).fileName() << " crashed at " << seconds.toString(Qt::ISODate) << " ("
            << seconds.toUTC().toString(Qt::ISODate) << " UTC)" << Qt::endl;
        out << "Full path: " << path << Qt::endl;
        out << "PID was " << QCoreApplication::applicationPid() << Qt::endl;
        out << Qt::endl;
        out << "Uncaught exception of type " << typeName << ": " << message << Qt::endl;
        out.flush();
        file.close();
    }
    catch (...)
    {
        // Nothing may leave: the caller is about to let the exception end the program.
    }
}

} // namespace Zor::Vyr
