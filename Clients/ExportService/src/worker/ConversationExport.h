#pragma once

#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/ReplayMessages.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QQueue>
#include <QString>
#include <QStringList>

#include <string>

namespace Zor::Vyr
{

class SoapSession;

// What the lookup of one conversation by its id found.
struct LookupAnswer
{
    // The conversation (a record in the SOAP context); null when the lookup failed.
    zor__conversation* conversation = nullptr;
    // The web service answered the call (no transport or SOAP error).
    bool answered = false;
    // The OAuth access token expired: it is to be refreshed.
    bool tokenExpired = false;
    // Failed: the report's texts and whether the conversation is tried again in a later run.
    QStringList errors;
    bool tryAgain = true;
};

// The search request that looks conversation `id` up (a record in the SOAP context).
zor__searchOptions* lookupOptions(SoapSession& soap, const QString& id);
// What the answer to that request (gSOAP's `status`, the session's text of a failed call, and the
// response) says of conversation `id`.
LookupAnswer readLookupAnswer(int status, const QString& failure, const zor__searchConversationsResponse& response,
                              const QString& id);

// The recordings of a conversation as the replay server is asked for them (null: none).
QQueue<RSRecordings> replayRecordingsOf(const zor__conversation* conversation);

// What the web service's answer to an export request of a conversation says.
struct ExportAnswer
{
    enum Kind
    {
        // The package is being built: ask again.
        Pending,
        // The package is ready for download.
        Finished,
        // The export failed.
        Failed
    };
    Kind kind = Failed;
    // Failed: the report's texts (message, description) and whether the conversation is tried
    // again in a later run.
    QStringList errors;
    bool tryAgain = true;
    // The OAuth access token expired: it is to be refreshed.
    bool tokenExpired = false;
};

// The description of a report: a web-service result's log, or a single blank when it has none.
QString resultLogText(const std::string* resultLog);

// Reads the answer to the export request of conversation `id` (null: an answer without result).
ExportAnswer readExportAnswer(const zor__trevaloWebServiceResult* result, const QString& id);

// The codec an export request asks for: the job's compression key (ALAW, MLAW, H264), else PCM16.
zor__codecType codecOf(const QString& compression);

// The job's compression for the replay server: as codecOf, a key that names no compression (or
// none at all) takes PCM16.
ModelWaveCompression::WaveCompression waveCompressionOf(const QString& compression);

} // namespace Zor::Vyr
