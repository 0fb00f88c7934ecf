/*
 * Builds the lookup request for a conversation and turns the web service's lookup and export
 * answers into plain verdicts that the exporter acts on. The functions keep no state of their own:
 * a request goes out through the session, the answer comes back through a reader here, and the
 * verdict says whether to go on, ask again or report a failure. A failure carries its report texts
 * and a retry flag, and an expired token is flagged separately so that the caller can announce it.
 * The remaining functions translate recordings and compression keys into what the replay server
 * and the export request take.
 */
#include "worker/ConversationExport.h"

#include "soap/SoapSession.h"

namespace Zor::Vyr
{

namespace
{

// A null code counts as not missing, so a failure that gives no reason stays open for another try.
// Both uses turn a true into tryAgain = false.
bool isPackageMissing(const zor__conversationExportErrorCode* code)
{
    return code && (*code == zor__conversationExportErrorCode::PACKAGE_USCORENOT_USCOREFOUND ||
                    *code == zor__conversationExportErrorCode::NO_USCORERECORDINGS ||
                    *code == zor__conversationExportErrorCode::CONVERSATION_USCORENOT_USCOREFOUND);
}

// Leaves tokenExpired false; the expired-token branch sets it on the returned answer.
ExportAnswer failed(QStringList errors, bool tryAgain)
{
    ExportAnswer answer;
    answer.kind = ExportAnswer::Failed;
    answer.errors = std::move(errors);
    answer.tryAgain = tryAgain;
    return answer;
}

} // namespace

// The records made with soap_new_ belong to the gSOAP context, so the caller must not delete them,
// and they are gone once the context frees its data.
zor__searchOptions* lookupOptions(SoapSession& soap, const QString& id)
{
    zor__searchOptions* options = soap.newSearchOptions();
    // The compare value and its mode are pointers in the request, so each needs its own record
    // before a value can be written.
    options->itemIDCompare = soap_new_std__string(soap.context());
    *options->itemIDCompare = id.toStdString();
    options->itemIDMode = soap_new_zor__comparisonMode(soap.context());
    *options->itemIDMode = static_cast<zor__comparisonMode>(ModelComparisionMode::IsEqual);
    options->onlyGetCount = false;
    // One hit is enough: the reader looks only at the front of the list.
    options->resultMaximum = 1;
    return options;
}

// The conversation returned is a pointer into the response's records, not a copy, so those must
// live as long as it is used. Failures keep the default tryAgain = true except in the last branch.
LookupAnswer readLookupAnswer(int status, const QString& failure, const zor__searchConversationsResponse& response,
                              const QString& id)
{
    LookupAnswer answer;
    if (status != 0)
    {
        // The two-argument arg() fills both places in one pass, so a percent sign in the id or the
        // failure text is not taken for a placeholder.
        answer.errors = QStringList{QStringLiteral("Failed to search for conversation '%1': '%2'").arg(id, failure)};
        return answer;
    }
    // Set before the result is looked at: even an answer without a result shows that the
    // connection works.
    answer.answered = true;

    const zor__conversationSearchWebServiceResult* result = response.return_;
    if (!result || !result->resultCode)
    {
        // An answer without its result says nothing about the conversation: tried again later.
        answer.errors = QStringList{
            QStringLiteral("Failed to search for conversation '%1': 'the answer holds no result'").arg(id)};
        return answer;
    }
    const auto code = *result->resultCode;
    // A successful search with an empty list fails this test and ends in the last branch, so an id
    // that is not found is not tried again.
    if (code == zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL && result->conversations &&
        !result->conversations->conversation.empty() && result->conversations->conversation.front())
    {
        answer.conversation = result->conversations->conversation.front();
    }
    else if (code == zor__webServiceResultCode::OAUTH_USCOREEXPIRED)
    {
        // The token is refreshed by the token monitor; the conversation is not lost.
        answer.tokenExpired = true;
        answer.errors = QStringList{
            QStringLiteral("Failed to search for conversation '%1': '%2'")
                .arg(id, QStringLiteral("Core return token expired, but no refreshing required."))};
    }
    else
    {
        // Message first, description second: the exporter's report takes the entries at 0 and 1 in
        // that order.
        answer.errors = QStringList{QStringLiteral("Failed to search for conversation '%1': '%2%3'")
                                        .arg(id, SoapSession::webServiceErrorName(static_cast<int>(code)),
                                             SoapSession::soapFaultDetail(result->resultLog)),
                                    resultLogText(result->resultLog)};
        answer.tryAgain = false;
    }
    return answer;
}

QQueue<RSRecordings> replayRecordingsOf(const zor__conversation* conversation)
{
    QQueue<RSRecordings> recordings;
    if (!conversation)
        return recordings;
    // Keeps the order of the conversation's recordings. A null entry is skipped, while one lacking
    // only its id or type is still queued, with a null string or 0 in that place.
    for (const zor__recording* recording : conversation->recordings)
    {
        if (!recording)
            continue;
        RSRecordings entry;
        entry.recordingId =
            recording->recordingId ? QString::fromUtf8(recording->recordingId->c_str()) : QString();
        entry.recordingType = recording->recordingType ? static_cast<int>(*recording->recordingType) : 0;
        recordings.enqueue(entry);
    }
    return recordings;
}

QString resultLogText(const std::string* resultLog)
{
    return resultLog ? boundedText(*resultLog) : QStringLiteral(" ");
}

// The order of the checks decides the verdict: the export state counts only beside a successful
// result code, then comes the expired token, then a missing package, and what is left is a failure
// worth another try.
ExportAnswer readExportAnswer(const zor__trevaloWebServiceResult* result, const QString& id)
{
    if (!result)
        return failed(
            {QStringLiteral("Failed to export conversation '%1': 'the answer holds no result'").arg(id)},
            true);
    // The texts of a failure, built only for one: every answer passes here.
    const auto codeName = [&]
    {
        return result->resultCode ? SoapSession::webServiceErrorName(static_cast<int>(*result->resultCode))
                                  : QStringLiteral("no result code");
    };
    // Shared by the ERROR state and by a missing package reported without a usable state.
    const auto failedTexts = [&]
    {
        return QStringList{QStringLiteral("Failed to export conversation '%1': 'package not found': '%2%3'")
                               .arg(id, codeName(), SoapSession::soapFaultDetail(result->resultLog)),
                           resultLogText(result->resultLog)};
    };

    // A state beside another code is ignored: FINISHED with OAUTH_USCOREEXPIRED goes on to the
    // token branch and starts no download.
    if (result->exportState && result->resultCode &&
        *result->resultCode == zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL)
    {
        ExportAnswer answer;
        // There is no default case, so a value outside the four drops out of the switch to the
        // failure below it.
        switch (*result->exportState)
        {
        case zor__conversationExportState::REQUESTED:
        case zor__conversationExportState::EXPORTING:
            answer.kind = ExportAnswer::Pending;
            return answer;
        case zor__conversationExportState::FINISHED:
            answer.kind = ExportAnswer::Finished;
            return answer;
        case zor__conversationExportState::ERROR:
            // NO_USCORERECORDINGS gives tryAgain = false; an ERROR with a null error code gives
            // true.
            return failed(failedTexts(), !isPackageMissing(result->errorCode));
        }
        // A state this service does not know: the export may still come, later.
        return failed({QStringLiteral("Failed to export conversation '%1': 'unknown export state %2'")
                           .arg(id)
                           .arg(static_cast<int>(*result->exportState))},
                      true);
    }
    // The conversation itself is not at fault, so it stays open for a later run with a renewed
    // token.
    if (result->resultCode && *result->resultCode == zor__webServiceResultCode::OAUTH_USCOREEXPIRED)
    {
        ExportAnswer answer =
            failed({QStringLiteral("Failed to export conversation '%1': '%2'")
                        .arg(id, QStringLiteral("OAuth expired and no refreshing required, check behaviour")),
                    QString()},
                   true);
        answer.tokenExpired = true;
        return answer;
    }
    if (isPackageMissing(result->errorCode))
        return failed(failedTexts(), false);
    return failed({QStringLiteral("Failed to export conversation '%1': '%2%3'")
                       .arg(id, codeName(), SoapSession::soapFaultDetail(result->resultLog)),
                   resultLogText(result->resultLog)},
                  true);
}

// The comparison is exact and case-sensitive: "ALAW" gives ALAW, but "alaw" or an empty key gives
// PCM16.
zor__codecType codecOf(const QString& compression)
{
    if (compression == QLatin1String("ALAW"))
        return zor__codecType::ALAW;
    if (compression == QLatin1String("MLAW"))
        return zor__codecType::MLAW;
    if (compression == QLatin1String("H264"))
        return zor__codecType::H264_USCOREFLV;
    return zor__codecType::PCM16;
}

ModelWaveCompression::WaveCompression waveCompressionOf(const QString& compression)
{
    // A negative value means that the key names no compression; it must be caught before the cast,
    // which would otherwise yield a value outside the enumeration.
    const int value = enumFromKey<ModelWaveCompression::WaveCompression>(compression);
    return value < 0 ? ModelWaveCompression::PCM16
                     : static_cast<ModelWaveCompression::WaveCompression>(value);
}

} // namespace Zor::Vyr
