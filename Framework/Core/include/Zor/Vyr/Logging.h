#pragma once

#include <Zor/LogTypes.h>
#include <Zor/Vyr/CoreExport.h>

#include <QString>
#include <QtGlobal>

namespace Zor::Vyr
{

// Bridges Qt's messages (qDebug, qInfo, qWarning, qCritical, qFatal) into the logging
// service, each through a logger named after the Qt function.
class ZOR_CORE_EXPORT Logging
{
public:
    // Makes the bridge Qt's message handler.
    static void Install();
    // Gives Qt back its default message handler.
    static void Uninstall();
    // Severity of qDebug lines.
    static void SetQDebugSeverity(Zor::LogSeverity severity) { s_qDebugSeverity = severity; }
    // Severity of qInfo lines.
    static void SetQInfoSeverity(Zor::LogSeverity severity) { s_qInfoSeverity = severity; }
    // Severity of qWarning lines.
    static void SetQWarningSeverity(Zor::LogSeverity severity) { s_qWarningSeverity = severity; }
    // Severity of qCritical lines.
    static void SetQCriticalSeverity(Zor::LogSeverity severity) { s_qCriticalSeverity = severity; }
    // Severity of qFatal lines.
    static void SetQFatalSeverity(Zor::LogSeverity severity) { s_qFatalSeverity = severity; }

    // Severity of qDebug lines (TRACE at load).
    static Zor::LogSeverity s_qDebugSeverity;
    // Severity of qInfo lines (INFO at load).
    static Zor::LogSeverity s_qInfoSeverity;
    // Severity of qWarning lines (TRACE at load).
    static Zor::LogSeverity s_qWarningSeverity;
    // Severity of qCritical lines (ALWAYS at load).
    static Zor::LogSeverity s_qCriticalSeverity;
    // Severity of qFatal lines (ALWAYS at load).
    static Zor::LogSeverity s_qFatalSeverity;

private:
    friend class Application;

    // Writes one Qt message; a fatal one then aborts the process.
    static void MsgHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
};

} // namespace Zor::Vyr
