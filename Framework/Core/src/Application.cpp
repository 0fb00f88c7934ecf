/*
 * Sets up the one application object of the process and takes it down again. The constructor
 * claims the instance pointer, notes the program's path, name and process id, makes a few types
 * known to Qt, and then registers the built-in command line switches. Registering only fills the
 * parameter list and its index: no switch is acted on here. Each switch carries the name of its
 * method as text, and the command line checks compare those texts. The destructor stops the
 * keyboard reader first, then writes setting defaults that are still unwritten, and gives up the
 * instance pointer last.
 */
#include <Zor/Vyr/Application.h>

#include <Zor/Vyr/MultipleApplicationException.h>
#include <Zor/Vyr/UuidMetaType.h>
#include <Zor/Vyr/ZorException.h>

#include "ProgramFile.h"

#include <QMutexLocker>

namespace Zor::Vyr
{

// Null while no Application exists. The destructor clears it, so a new object may follow one that
// was destroyed.
Application* Application::s_pInstance = nullptr;

Application::Application(QSharedPointer<QCoreApplication> coreApplication)
    : QObject(nullptr), m_coreApplication(std::move(coreApplication))
{
    // Checked before anything is registered. A constructor that throws gets no destructor call, so
    // the refused object cannot clear the pointer of the first one.
    if (s_pInstance)
        throw MultipleApplicationException("Only one instance of Application allowed");
    s_pInstance = this;

    // A null application is accepted; then nothing connects aboutToQuit to doClose.
    if (m_coreApplication)
        connect(m_coreApplication.data(), &QCoreApplication::aboutToQuit, this, &Application::doClose);

    // Qt knows these paths only once a QCoreApplication exists. The folder serves later as the
    // second place where a relative working directory is looked for.
    m_moduleFileName = QCoreApplication::applicationFilePath();
    m_modulePath = QCoreApplication::applicationDirPath();
    m_moduleName = ProgramFile::moduleName(m_moduleFileName);
    m_pidText = QString::number(QCoreApplication::applicationPid());

    registerUuidMetaType();
    qRegisterMetaType<ZorException>("ZorException");
    qRegisterMetaType<ZorException*>("ZorException*");

    // The text "printHelp" is compared in endsInHelp, isServiceCommand and isQuery: rename it in
    // all of them together.
    registerParameter(QStringLiteral("help"), QStringLiteral("h"), QStringLiteral("pHelp"),
                      QStringLiteral("printHelp"), Parameter::Flag,
                      QStringLiteral("Display help information"));
    registerParameter(QStringLiteral("version"), QStringLiteral("v"), QStringLiteral("pVersion"),
                      QStringLiteral("printVersion"), Parameter::Flag,
                      QStringLiteral("Display version information"));
    registerParameter(
        QStringLiteral("directory"), QStringLiteral("d"), QStringLiteral("PWD"),
        QStringLiteral("setWorkingDirectory"), Parameter::Value,
        QStringLiteral("<DIRECTORY>\nChanges the working directory.\nIf this option is not given "
                       "the applications directory is used"));
    registerParameter(
        QStringLiteral("pidfile"), QStringLiteral("p"), QStringLiteral("PID"), QStringLiteral("setPIDFile"),
        Parameter::Value,
        QStringLiteral("<PIDFILE>\nThe complete filename to use as pid file.\nIf PIDFILE is empty, "
                       "no pid file is used."));
    registerParameter(
        QStringLiteral("inifile"), QStringLiteral("i"), QStringLiteral("INI"), QStringLiteral("setINIFile"),
        Parameter::Value,
        QStringLiteral("<INIFILE>\nThe complete filename to use as ini file.\nIf INIFILE is empty, "
                       "no ini file is used."));
    // Switch words are looked up whole, so "-cd" is one switch and not "-c" with "-d".
    registerParameter(QStringLiteral("crashdump"), QStringLiteral("cd"), QString(),
                      QStringLiteral("activateCrashDump"), Parameter::Flag,
                      QStringLiteral("Creates crash dump file on crash"));
    registerParameter(QStringLiteral("keyboard"), QStringLiteral("kb"), QString(),
                      QStringLiteral("activateKeyboard"), Parameter::Flag,
                      QStringLiteral("Activates listening to STDIN (by line)"));
    // With no function name this switch decides nothing in isQuery or isServiceCommand, which read
    // on to the next word.
    registerParameter(QString(), QStringLiteral("service"), QStringLiteral("pService"), QString(),
                      Parameter::Flag, QStringLiteral("Run as service."));
    registerParameter(QString(), QStringLiteral("install"), QString(),
                      QStringLiteral("installNonInteractiveService"), Parameter::ValueList,
                      QStringLiteral("[ACCOUNT [PASSWORD]]\nInstall as service for the given account"));
    registerParameter(
        QString(), QStringLiteral("installInteractive"), QString(),
        QStringLiteral("installInteractiveService"), Parameter::ValueList,
        QStringLiteral("[ACCOUNT [PASSWORD]]\nInstall as service for the given account with option "
                       "to interact with the desktop"));
    // ACCOUNT and PASSWORD, nothing more.
    for (const char* install : {"-install", "-installInteractive"})
        m_parameterIndex.value(QLatin1String(install))->setMaxValues(2);
    // isQuery recognizes service actions by a function name ending in "Service"; a new action must
    // keep that ending and be added to the list in isServiceCommand.
    registerParameter(QString(), QStringLiteral("uninstall"), QString(), QStringLiteral("uninstallService"),
                      Parameter::Flag, QStringLiteral("Uninstall from services."));
    registerParameter(QString(), QStringLiteral("start"), QString(), QStringLiteral("startService"),
                      Parameter::Flag, QStringLiteral("Start installed service"));
    registerParameter(QString(), QStringLiteral("stop"), QString(), QStringLiteral("stopService"),
                      Parameter::Flag, QStringLiteral("Stop installed service"));
    registerParameter(QString(), QStringLiteral("status"), QString(), QStringLiteral("statusService"),
                      Parameter::Flag, QStringLiteral("Show status of the service"));
}

Application::~Application()
{
    // A reader started by the command line of a program that never ran its event loop.
    stopKeyboardReader();
    {
        // Queued default writes take the same lock, and writeDefaults expects its caller to hold
        // it.
        QMutexLocker lock(&s_settingsLock);
        // True skips the pause after a failed write: this is the last chance to get the defaults
        // into the file.
        writeDefaults(true);
    }
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

} // namespace Zor::Vyr
