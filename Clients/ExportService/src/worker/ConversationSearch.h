#pragma once

#include "config/SearchItem.h"
#include "output/OutputEnvironment.h"

#include <Zor/Uuid.h>

#include <QList>
#include <QString>
#include <QStringList>

class zor__conversation;

namespace Zor::Vyr
{

class SoapSession;

// A count or page search of a job.
struct SearchRequest
{
    // The job's criteria.
    SearchItemMap criteria;
    // Only the number of matching conversations is asked for.
    bool countOnly = false;
    // The page: its size and offset (the size is not sent for a count).
    int pageSize = 0;
    int offset = 0;
    // What the job exports, which decides the conversations a page takes: its export format (a
    // ModelExportFormat key), chats, text messages.
    QString exportFormat;
    bool exportChat = false;
    bool exportSms = false;
};

// What a search found.
struct SearchOutcome
{
    // The web service answered the call (no transport or SOAP error).
    bool answered = false;
    // The OAuth access token expired: it is to be refreshed and the search made again.
    bool tokenExpired = false;
    // Why the search failed: the message and the web service's log, or only the message when the
    // call failed. Empty when it worked.
    QStringList errors;
    // The number of matching conversations (count search).
    int count = 0;
    // The ids a page takes, in the answer's order.
    QList<Zor::Uuid> ids;
    // For the job's error list: each conversation of the page skipped for its id, named (cut and
    // with control characters shown as escapes) with the reason.
    QStringList skipped;
};

// The count and page search through the web service: the request, its result codes and the
// conversations a page takes. Logs the criteria and the conversations it skips; the caller
// reports the outcome.
class ConversationSearch
{
public:
    ConversationSearch(SoapSession& soap, OutputLog log);

    // Makes the request and reads its answer.
    SearchOutcome run(const SearchRequest& request);

    // A page takes the conversation: one the job exports in its format, or a chat or text
    // message the job exports.
    static bool takes(const zor__conversation& conversation, const SearchRequest& request);

private:
    SoapSession& m_soap;
    OutputLog m_log;
};

} // namespace Zor::Vyr
