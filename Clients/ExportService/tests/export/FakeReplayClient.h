/*
 * Stores part of each export request in a static record, builds the result from the port and
 * failure flag fixed at construction, and passes it to the callback before the request returns.
 */
#pragma once

// A replay client that answers each export at once: with the fake recording system's package
// URL of the conversation, or with a failure.

#include "worker/ZorWebService.h"

#include <Zor/Vyr/ReplayMessages.h>

#include <QObject>
#include <QQueue>
#include <QString>

#include <atomic>

// The arguments of the last exportCurrent.
struct ReplayCall
{
    QString conversationId;
    int recordings = 0;
    int exportFormat = 0;
    int compression = 0;
};

class FakeReplayClient : public QObject
{
    Q_OBJECT

public:
    FakeReplayClient(Zor::Vyr::ZorWebService::ReplayResultCallback callback, int port, bool fail)
        : m_callback(std::move(callback)), m_port(port), m_fail(fail)
    {
    }

    // Q_INVOKABLE also makes this callable by name through Qt's meta-object system, where a
    // changed name or parameter type fails at run time, not in the compiler.
    Q_INVOKABLE void exportCurrent(const QString& conversationId, QQueue<Zor::Vyr::RSRecordings> recordings,
                                   const QString& videoRecordingId,
                                   Zor::Vyr::ModelExportFormat::ExportFormats exportFormat,
                                   Zor::Vyr::ModelWaveCompression::WaveCompression compression,
                                   bool forceMono, bool withAudio)
    {
        (void)videoRecordingId;
        (void)forceMono;
        (void)withAudio;
        // Set before the callback runs and on the failing path too, so the callback can already
        // read it.
        s_lastCall = ReplayCall{conversationId, static_cast<int>(recordings.size()),
                                static_cast<int>(exportFormat), static_cast<int>(compression)};
        Zor::Vyr::RSExportResult result;
        if (m_fail)
        {
            result.error = QStringLiteral("replay server refused %1").arg(conversationId);
            result.retry = true;
        }
        else
        {
            result.succeeded = true;
            result.uri = QUrl(QStringLiteral("https://localhost:%1/download/%2.wav?file=%2.wav")
                                  .arg(m_port)
                                  .arg(conversationId));
        }
        m_callback(result);
    }

    // Static, so it outlives the client and is shared by all instances; each call overwrites it.
    static inline ReplayCall s_lastCall;

private:
    Zor::Vyr::ZorWebService::ReplayResultCallback m_callback;
    int m_port;
    bool m_fail;
};
