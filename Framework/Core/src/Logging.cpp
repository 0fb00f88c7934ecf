/*
 * Routes Qt's own messages into the Zor log. Once Install() has registered MsgHandler(), each Qt
 * message type goes to a log object named after it, with a severity from the matching static field
 * and an empty log header.
 */
#include <Zor/Vyr/Logging.h>

#include <Zor/LogObject.h>
#include <Zor/Vyr/LogMessage.h>

#include <cstdlib>

namespace Zor::Vyr
{

Zor::LogSeverity Logging::s_qDebugSeverity = Zor::LOG_TRACE;
Zor::LogSeverity Logging::s_qInfoSeverity = Zor::LOG_INFO;
Zor::LogSeverity Logging::s_qWarningSeverity = Zor::LOG_TRACE;
Zor::LogSeverity Logging::s_qCriticalSeverity = Zor::LOG_ALWAYS;
Zor::LogSeverity Logging::s_qFatalSeverity = Zor::LOG_ALWAYS;

namespace
{
Zor::LogObject* logger(const char* name)
{
    return Zor::LogObject::getLogObject(Zor::String(name));
}
} // namespace

void Logging::Install()
{
    qInstallMessageHandler(&Logging::MsgHandler);
}

void Logging::Uninstall()
{
    // A null handler brings back Qt's default one, not a handler that was set before Install().
    qInstallMessageHandler(nullptr);
}

void Logging::MsgHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    switch (type)
    {
    case QtDebugMsg:
        LogMessage(logger("qDebug"), Zor::String(), s_qDebugSeverity, Zor::LOG_TYPE_INFO) << message;
        break;
    case QtInfoMsg:
        LogMessage(logger("qInfo"), Zor::String(), s_qInfoSeverity, Zor::LOG_TYPE_INFO) << message;
        break;
    case QtWarningMsg:
        LogMessage(logger("qWarning"), Zor::String(), s_qWarningSeverity, Zor::LOG_TYPE_WARNING) << message;
        break;
    case QtCriticalMsg:
        LogMessage(logger("qCritical"), Zor::String(), s_qCriticalSeverity, Zor::LOG_TYPE_ERROR) << message;
        break;
    case QtFatalMsg:
        LogMessage(logger("qFatal"), Zor::String(), s_qFatalSeverity, Zor::LOG_TYPE_ERROR) << message;
        // The temporary LogMessage is destroyed at the end of the statement above, so its
        // destructor has run before abort(), which would not run it.
        std::abort();
    }
}

} // namespace Zor::Vyr
