/*
 * Runs a console program that logs its start and end and, when a kind was given with --throw, lets
 * a slot in a worker thread throw. init reads m_throwKind, so setThrowKind must have run by then.
 * close and the destructor both end the worker through stopWorker, which does nothing once the
 * thread is gone.
 */
#include "DemoApplication.h"

#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/SetupConfigData.h>
#include <Zor/Vyr/ZorException.h>

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace
{

Zor::Vyr::LogMessage demoLog()
{
    return Zor::Vyr::LogMessage(nullptr, Zor::String(), Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO);
}

} // namespace

DemoApplication::DemoApplication(int argc, char** argv)
    : Zor::Vyr::ConsoleApplication(argc, argv), m_startFolder(QDir::currentPath())
{
    // The slot is named by text, so the compiler does not notice when setThrowKind is renamed.
    registerParameter(QStringLiteral("throw"), QStringLiteral("t"), QString(), QStringLiteral("setThrowKind"),
                      Zor::Vyr::Parameter::Value,
                      QStringLiteral("<KIND>\nA worker thread's slot throws: zor, std or int"));
}

DemoApplication::~DemoApplication()
{
    stopWorker();
}

void DemoApplication::init()
{
    demoLog() << "demo init";
    // Lets a test see that init ran even where the console is silent (service mode).
    const QString marker = qEnvironmentVariable("ZOR_DEMO_INIT_MARKER");
    if (!marker.isEmpty())
    {
        QFile file(marker);
        file.open(QIODevice::WriteOnly);
    }
    if (!m_throwKind.isEmpty())
    {
        m_workerThread = new QThread();
        m_workerThread->setObjectName(QStringLiteral("DemoWorker"));
        // It has no parent, because an object with a parent cannot be moved to another thread; the
        // finished signal frees it instead.
        ThrowingWorker* worker = new ThrowingWorker();
        worker->moveToThread(m_workerThread);
        connect(m_workerThread, &QThread::finished, worker, &QObject::deleteLater);
        m_workerThread->start();
        // Queued, so the slot runs in the worker's event loop and the exception arises there, not
        // in init.
        QMetaObject::invokeMethod(worker, "onThrow", Qt::QueuedConnection, Q_ARG(QString, m_throwKind));
    }
    Zor::Vyr::ConsoleApplication::init();
}

void DemoApplication::close()
{
    demoLog() << "demo close";
    stopWorker();
    Zor::Vyr::ConsoleApplication::close();
}

QString DemoApplication::defaultWorkingDirectory()
{
    // With a data folder in the installation's setup file the framework's rule applies.
    if (!setupConfig()->dataDirPath().isEmpty())
        return Zor::Vyr::ConsoleApplication::defaultWorkingDirectory();
    return m_startFolder;
}

QString DemoApplication::defaultPIDFileDirectory()
{
    return m_startFolder;
}

Zor::Vyr::Parameter::ProcessState DemoApplication::setThrowKind(const QVariant& value)
{
    m_throwKind = value.toString();
    return Zor::Vyr::Parameter::Continue;
}

void DemoApplication::stopWorker()
{
    if (!m_workerThread)
        return;
    m_workerThread->quit();
    // Destroying a QThread that still runs ends the program, so a thread that has not stopped
    // after ten seconds is left alone.
    if (m_workerThread->wait(10000))
        delete m_workerThread;
    m_workerThread = nullptr;
}

void ThrowingWorker::onThrow(const QString& kind)
{
    if (kind == QLatin1String("zor"))
        throw Zor::Vyr::ZorException("demo failure");
    if (kind == QLatin1String("std"))
        throw std::runtime_error("demo failure");
    // Every other kind ends here too, not just "int".
    throw 42;
}
