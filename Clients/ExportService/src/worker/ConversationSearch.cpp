#include "worker/ConversationSearch.h"

#include "soap/SoapSession.h"
#include "worker/ConversationTypes.h"
#include "worker/SearchCriteria.h"

namespace Zor::Vyr
{

ConversationSearch::ConversationSearch(SoapSession& soap, OutputLog log) : m_soap(soap), m_log(std::move(log))
{
}

bool ConversationSearch::takes(const zor__conversation& conversation, const SearchRequest& request)
{
    QString videoRecordingId;
    return (isAudioExportFormat(request.exportFormat) && isAudioConversation(&conversation)) ||
           (request.exportFormat == QLatin1String("MP4") &&
            hasVideoRecording(&conversation, &videoRecordingId)) ||
           (request.exportChat && isChatConversation(&conversation)) ||
           (request.exportSms && isTextConversation(&conversation));
}

SearchOutcome ConversationSearch::run(const SearchRequest& request)
{
    SearchOutcome outcome;
    zor__searchOptions* options = m_soap.newSearchOptions();
    fillSearchCriteria(m_soap.context(), options, request.criteria, m_log);
    options->onlyGetCount = request.countOnly;
    options->resultMaximum = request.countOnly ? 0 : request.pageSize;
    options->resultOffset = request.offset;

    zor__searchConversationsResponse response;
    const int status = m_soap.searchConversations(options, response);
    if (status != 0)
    {
        outcome.errors = QStringList{
            QStringLiteral("Failed to search conversations: %1").arg(m_soap.soapErrorText(status))};
        return outcome;
    }
    outcome.answered = true;

    const zor__conversationSearchWebServiceResult* result = response.return_;
    const int code = result && result->resultCode ? static_cast<int>(*result->resultCode) : -1;
    const QString resultLog = result && result->resultLog ? boundedText(*result->resultLog) : QString();
    auto fail = [&](const QString& message)
    {
        outcome.errors = QStringList{message, resultLog};
        return outcome;
    };

    if (code == static_cast<int>(zor__webServiceResultCode::OAUTH_USCOREEXPIRED))
    {
        // Not an empty result: the search stays active and is made again with a fresh token.
        outcome.tokenExpired = true;
        return fail(QStringLiteral("Failed to search conversations: OAUTH_EXPIRED%1")
                        .arg(SoapSession::soapFaultDetail(result->resultLog)));
    }
    if (code != static_cast<int>(zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL))
    {
        const QString name =
            code < 0 ? QStringLiteral("no result code") : SoapSession::webServiceErrorName(code);
        return fail(QStringLiteral("Failed to search conversations: %1%2")
                        .arg(name, SoapSession::soapFaultDetail(result ? result->resultLog : nullptr)));
    }
    const zor__conversations* conversations = result->conversations;
    if (request.countOnly)
    {
        if (!conversations || !conversations->conversationCount)
            return fail(
                QStringLiteral("Failed to search conversations: the answer holds no conversation count"));
        outcome.count = *conversations->conversationCount;
        return outcome;
    }
    if (!conversations)
        return fail(QStringLiteral("Failed to search conversations: the answer holds no conversations"));

    for (const zor__conversation* record : conversations->conversation)
    {
        if (!record || !takes(*record, request))
            continue;
        const Zor::Uuid id = conversationUuid(record->conversationId);
        if (id.isNull())
        {
            m_log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Skipping a conversation without a valid conversation id '"
                << (record->conversationId ? QString::fromUtf8(record->conversationId->c_str()) : QString())
                << "'";
            continue;
        }
        outcome.ids.append(id);
    }
    return outcome;
}

} // namespace Zor::Vyr
