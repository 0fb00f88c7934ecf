/*
 * Turns a job's criteria into one web service call and boils the answer down to a count, a list of
 * ids or an error. The run method fills the options, makes the call and checks the answer in
 * layers: transport status first, then result code, then content. On a page, takes() filters by
 * what the job exports, and only conversations that pass have their id parsed; an unreadable id
 * becomes a warning and a skipped entry, not a failure. No search state is kept between calls, so
 * paging and repeating are up to the caller.
 */
#include "worker/ConversationSearch.h"

#include "soap/SoapSession.h"
#include "worker/ConversationTypes.h"
#include "worker/SearchCriteria.h"

namespace Zor::Vyr
{
namespace
{

// How much of a skipped id a note shows: a UUID's text form and some more.
constexpr qsizetype s_nShownIdLength = 48;

// "Skipped the conversation id '<id>' of the search answer: <why>"; the id cut, its control
// characters (a NUL among them) as \xNN, so that the note stays one short line.
QString skippedIdNote(const std::string* text)
{
    // Converting by size, not up to the first NUL, keeps an embedded NUL in the id, so the check
    // for it below can find it.
    const QString id =
        text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
    QString shown;
    // Only the shown text is cut and escaped; the reasons below test the full id. A line feed, for
    // example, is shown as \x0a.
    for (const QChar c : id.left(s_nShownIdLength))
        shown += c.unicode() < 0x20 || c.unicode() == 0x7f
                     ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                     : QString(c);
    if (id.size() > s_nShownIdLength)
        shown += QStringLiteral("...");
    // The first match wins, so the order matters: an overlong id containing ".." is reported as a
    // path, not for its length.
    QString why;
    if (id.isEmpty())
        why = QStringLiteral("it is empty");
    else if (id.contains(QChar(0)))
        why = QStringLiteral("it holds a NUL character");
    else if (id.contains(QLatin1Char('/')) || id.contains(QLatin1Char('\\')) ||
             id.contains(QLatin1String("..")))
        why = QStringLiteral("it holds a path");
    else if (id.size() > 36)
        why = QStringLiteral("it is %1 characters long, a conversation id 36").arg(id.size());
    else
        why = QStringLiteral("it is no conversation id (8-4-4-4-12 hexadecimal digits)");
    // Both values go into one arg() call, so a "%2" inside the id is left as text and not replaced
    // by the reason.
    return QStringLiteral("Skipped the conversation id '%1' of the search answer: %2").arg(shown, why);
}

} // namespace

// The session is held by reference and must outlive this object.
ConversationSearch::ConversationSearch(SoapSession& soap, OutputLog log) : m_soap(soap), m_log(std::move(log))
{
}

bool ConversationSearch::takes(const zor__conversation& conversation, const SearchRequest& request)
{
    QString videoRecordingId;
    // The chat and text switches work independently of the format: with exportChat set, a phone
    // conversation that has a chat recording is taken even if the format is neither audio nor MP4.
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
    // -1 stands for a missing result or a missing code, and is reported below as "no result code".
    const int code = result && result->resultCode ? static_cast<int>(*result->resultCode) : -1;
    const QString resultLog = result && result->resultLog ? boundedText(*result->resultLog) : QString();
    // Sets only the errors, so flags set earlier, such as answered and tokenExpired, reach the
    // caller.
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
    // The result can't be null here: without one the code is -1, which the success check has
    // turned away.
    const zor__conversations* conversations = result->conversations;
    if (request.countOnly)
    {
        // A missing count is an error, so that it can't be mistaken for zero matches.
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
        // Filtering comes before the id check, so a conversation the job doesn't export leaves no
        // note even if its id is bad.
        if (!record || !takes(*record, request))
            continue;
        const Zor::Uuid id = conversationUuid(record->conversationId);
        if (id.isNull())
        {
            const QString note = skippedIdNote(record->conversationId);
            m_log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << note;
            outcome.skipped.append(note);
            continue;
        }
        // The list can be shorter than the page: 50 records of which 10 are taken give 10 ids, so
        // its size doesn't show whether more pages follow.
        outcome.ids.append(id);
    }
    return outcome;
}

} // namespace Zor::Vyr
