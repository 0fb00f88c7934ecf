// What count and page workers report to the search monitor: counts, the ids of a page after the
// page filter (the expected ids read from the answer the fake sent), and the failures, each with
// the error texts that keep a search active.

#include "WorkerFixture.h"

using namespace WorkerTest;
using Zor::Vyr::ZorWebService;

namespace
{

// Runs count and page workers against a fake search server and checks what they report to a
// recorder. A test sets the fake's scenario where the default will not do, writes the job's
// configuration, builds the worker and runs it to its end, and only then reads m_recorder. The
// page tests take their expected ids from the answer the fake recorded, so they follow its ids
// instead of fixing them here. Since answeredIds() sees just the latest answer, it has to be
// called before another worker searches.
class SearchResults : public WorkerFixture
{
protected:
    // The conversation ids of the fake's last answer to a search, in answer order.
    static std::vector<std::string> answeredIds()
    {
        // Without a recorded search the result is empty, so the callers' size checks fail instead
        // of back() being called on an empty list.
        const auto requests = requestsOf("searchConversations");
        if (requests.empty())
            return {};
        // One expression is passed, so front() is its result: the ids as one text, separated by
        // '|'.
        const std::string all = xpath(requests.back().responseFile,
                                      {"//*[local-name()='conversation']/*[local-name()='conversationId']"})
                                    .front();
        std::vector<std::string> ids;
        size_t start = 0;
        // Splits at each '|': for "a|b" the first pass takes "a" and moves start to 2, the second
        // finds no separator, takes "b" up to the end and leaves start past it. An empty text
        // gives no ids. An empty id between two separators stays as an empty entry, which keeps
        // the later positions right.
        while (start < all.size())
        {
            size_t end = all.find('|', start);
            if (end == std::string::npos)
                end = all.size();
            ids.push_back(all.substr(start, end - start));
            start = end + 1;
        }
        return ids;
    }

    static std::vector<std::string> texts(const QList<Zor::Uuid>& ids)
    {
        std::vector<std::string> result;
        for (const Zor::Uuid& id : ids)
            result.push_back(id.toString().c_str());
        return result;
    }
};

TEST_F(SearchResults, CountReportsTheNumberOfHits)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 7})"));
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::CountMode, 50);
    ASSERT_TRUE(runToEnd(*worker));
    // Comparing the whole vector also proves that the count was reported once, not only that it
    // was 7.
    EXPECT_EQ(m_recorder.counts, std::vector<int>{7});
    EXPECT_TRUE(m_recorder.searchResults.empty());
    EXPECT_EQ(m_recorder.connection, std::vector<bool>{true});
}

TEST_F(SearchResults, CountWithoutHitsIsAnEmptyResultWithoutErrors)
{
    ASSERT_TRUE(fake().setScenario(R"({"conversations": 0})"));
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::CountMode, 50);
    ASSERT_TRUE(runToEnd(*worker));
    // Zero hits do not arrive as a count of 0 but as one search result with no ids and no errors.
    // The empty error list is what tells it from a failed search.
    EXPECT_TRUE(m_recorder.counts.empty());
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    EXPECT_TRUE(m_recorder.searchResults[0].ids.isEmpty());
    EXPECT_TRUE(m_recorder.searchResults[0].errors.isEmpty());
}

TEST_F(SearchResults, PageHoldsTheIdsOfItsOffsetInOrder)
{
    writeConfig(JobSetup{});
    // The page size is 2 and the offset 2, counted in conversations and not in pages: of five
    // conversations this is indexes 2 and 3, while the third page of two would hold only index 4.
    auto worker = makeWorker(ZorWebService::PageMode, 2, 2);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    // Read before the second worker runs, whose answer would otherwise be the last one.
    const std::vector<std::string> answered = answeredIds();
    ASSERT_EQ(answered.size(), 2u);
    EXPECT_EQ(texts(m_recorder.searchResults[0].ids), answered);
    EXPECT_TRUE(m_recorder.searchResults[0].errors.isEmpty());
    // The fake's ids are those of its conversations 2 and 3 (as a full page shows).
    auto whole = makeWorker(ZorWebService::PageMode, 50, 0);
    ASSERT_TRUE(runToEnd(*whole));
    const std::vector<std::string> all = answeredIds();
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(answered, (std::vector<std::string>{all[2], all[3]}));
}

// The page filter: which conversations of a page a job takes, by its export format and its chat
// and text switches. Conversation kinds by index: 0 phone, 1 chat, 2 text, 3 video (voice and
// screen), 4 e-mail, 5 phone without a valid id, 6 chat with a voice recording, 7 work item with a
// screen recording whose id is no identifier, 8 a record without type and recordings.
struct FilterCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    const char* exportFormat;
    bool exportChat;
    bool exportSms;
    // Indexes into the scenario's conversations, ascending, because the ids are compared as a list
    // in answer order.
    std::vector<int> accepted;
};

// The recordings decide as much as the kind: conversation 6 is a chat, yet Wave takes it without
// the chat switch for its voice recording. MP4 takes 3 but not 7, whose screen recording has no
// valid id. With the chat switch MP4 also gains 1 and 6.
const FilterCase kFilterCases[] = {
    {"WaveTakesAudio", "Wave", false, false, {0, 3, 6}},
    {"Mp3TakesAudio", "MP3", false, false, {0, 3, 6}},
    {"Mp4TakesValidVideoOnly", "MP4", false, false, {3}},
    {"Mp4WithChat", "MP4", true, false, {1, 3, 6}},
    {"WaveWithChatAndText", "Wave", true, true, {0, 1, 2, 3, 6}},
    {"UnknownFormatWithText", "Ogg", false, true, {2}},
    {"UnknownFormatNothingElse", "Ogg", false, false, {}},
};

// An override replaces fields of the conversation at that index, so 5 to 8 start as the kind
// listed for them and differ only in the fields given. A changed order here shifts the accepted
// indexes of the whole table.
const char* const kFilterScenario = R"({
  "conversations": 9,
  "kinds": ["phone", "chat", "text", "video", "email", "phone", "chat", "video", "phone"],
  "conversationOverrides": {
    "5": {"conversationId": "not-an-id"},
    "6": {"recordings": [{"recordingId": "9b2e0f7c-3d51-4c1e-8f5e-2d7a1c0b9e11", "recordingType": "RT_VOICE"}]},
    "7": {"conversationType": "CT_WORKITEM",
          "recordings": [{"recordingId": "not-an-id", "recordingType": "RT_SCREEN"}]},
    "8": {"conversationType": null, "recordings": []}
  }
})";

class PageFilter : public SearchResults, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(PageFilter, AcceptedConversations)
{
    const FilterCase& filter = GetParam();
    ASSERT_TRUE(fake().setScenario(kFilterScenario));
    JobSetup setup;
    setup.exportFormat = QString::fromLatin1(filter.exportFormat);
    setup.exportChat = filter.exportChat;
    setup.exportSms = filter.exportSms;
    writeConfig(setup);
    // Has to exist before the worker runs, or the skip line would not be captured.
    FerrowTest::LogCapture log;
    auto worker = makeWorker(ZorWebService::PageMode, 50, 0);
    ASSERT_TRUE(runToEnd(*worker));

    const std::vector<std::string> answered = answeredIds();
    // All nine are in the answer whatever the job's format, so the worker does the filtering, and
    // an index is also a position in the answer.
    ASSERT_EQ(answered.size(), 9u);
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    const auto& result = m_recorder.searchResults[0];
    EXPECT_TRUE(result.errors.isEmpty());
    // Answer position of each index (index 5's id is "not-an-id", in place).
    std::vector<std::string> expected;
    for (int index : filter.accepted)
        expected.push_back(answered.at(static_cast<size_t>(index)));
    EXPECT_EQ(texts(result.ids), expected);
    for (const Zor::Uuid& id : result.ids)
        EXPECT_FALSE(id.isNull());
    // The audio jobs meet the phone conversation without a valid id: skipped with a line and a
    // row of the job's error list that names it and why.
    const bool takesAudio = QString::fromLatin1(filter.exportFormat) == QLatin1String("Wave") ||
                            QString::fromLatin1(filter.exportFormat) == QLatin1String("MP3");
    const QString note =
        QStringLiteral("Skipped the conversation id 'not-an-id' of the search answer: it is no "
                       "conversation id (8-4-4-4-12 hexadecimal digits)");
    // The bad id is in every answer, but a job that does not take audio passes over that phone
    // conversation without a note.
    EXPECT_EQ(log.linesWith(note).size(), takesAudio ? 1 : 0);
    EXPECT_EQ(m_recorder.errors, takesAudio ? QStringList{note} : QStringList());
}

TEST_F(SearchResults, UnsafeIdsAreSkippedAndNamedWithTheReason)
{
    const QString longId = QString(5000, QLatin1Char('a'));
    // Index 1 gets the 5000 characters through %1. The id of index 2 is one digit short in its
    // last group, 11 instead of 12. Index 3 has no override and is the one id that remains.
    const QString scenario = QStringLiteral(R"({
  "conversations": 4,
  "kinds": ["phone", "phone", "phone", "phone"],
  "conversationOverrides": {
    "0": {"conversationId": "../../etc/passwd"},
    "1": {"conversationId": "%1"},
    "2": {"conversationId": "2b0c6a3e-6f3c-4d55-9d1e-7a0e5d5c1a0"}
  }
})")
                                 .arg(longId);
    ASSERT_TRUE(fake().setScenario(scenario.toUtf8().constData()));
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::PageMode, 50, 0);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    EXPECT_EQ(m_recorder.searchResults[0].ids.size(), 1);
    EXPECT_TRUE(m_recorder.searchResults[0].errors.isEmpty()) << "skipping is no failed search";
    const QString prefix = QStringLiteral("Skipped the conversation id '");
    // The notes come in answer order, one for each skipped id. The path is named as the reason
    // although that text has the wrong form too, and the overlong id is quoted with its first 48
    // characters only.
    EXPECT_EQ(
        m_recorder.errors,
        (QStringList{prefix + QStringLiteral("../../etc/passwd' of the search answer: it holds a path"),
                     prefix + longId.left(48) +
                         QStringLiteral("...' of the search answer: it is 5000 characters long, a "
                                        "conversation id 36"),
                     prefix + QStringLiteral("2b0c6a3e-6f3c-4d55-9d1e-7a0e5d5c1a0' of the search answer: it "
                                             "is no conversation id (8-4-4-4-12 hexadecimal digits)")}));
}

// The row's name replaces the running number, as in
// Table/PageFilter.AcceptedConversations/Mp4WithChat.
INSTANTIATE_TEST_SUITE_P(Table, PageFilter, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase>& info)
                         { return std::string(info.param.name); });

TEST_F(SearchResults, TransportFailureIsOneErrorText)
{
    ASSERT_TRUE(fake().setScenario(R"({"operations": {"searchConversations": {"httpStatus": 503}}})"));
    writeConfig(JobSetup{});
    for (int mode : {ZorWebService::CountMode, ZorWebService::PageMode})
    {
        // The recorder outlives the pass, so without this the second mode would find two results.
        m_recorder.searchResults.clear();
        auto worker = makeWorker(mode, 10);
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.searchResults.size(), 1u);
        EXPECT_TRUE(m_recorder.searchResults[0].ids.isEmpty());
        EXPECT_EQ(m_recorder.searchResults[0].errors,
                  QStringList{QStringLiteral(
                      "Failed to search conversations: Soap returned status '503'; HTTP Error")});
    }
    // Neither mode reported a connection state, not even false.
    EXPECT_TRUE(m_recorder.connection.empty());
}

TEST_F(SearchResults, RefusedSearchNamesTheCodeAndKeepsTheLog)
{
    // In the raw string \n stays two characters, which the JSON parser turns into a line break;
    // the expected text below holds real ones.
    const char* scenario = R"({"operations": {"searchConversations": {"resultCode": "LOGIN_FAILED",
        "resultLog": "step 1\nLog Message from Handler:   access   denied  \nstep 3"}}})";
    ASSERT_TRUE(fake().setScenario(scenario));
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::CountMode, 10);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    // The first text joins the code and the handler's message with its runs of spaces reduced to
    // one; the second is the log unchanged.
    EXPECT_EQ(m_recorder.searchResults[0].errors,
              (QStringList{QStringLiteral("Failed to search conversations: LOGIN_FAILED:access denied"),
                           QStringLiteral("step 1\nLog Message from Handler:   access   denied  \nstep 3")}));
    EXPECT_TRUE(m_recorder.counts.empty());
}

TEST_F(SearchResults, AnswerWithoutResultIsAnError)
{
    ASSERT_TRUE(fake().setScenario(R"({"operations": {"searchConversations": {"omitReturn": true}}})"));
    writeConfig(JobSetup{});
    auto worker = makeWorker(ZorWebService::PageMode, 10);
    ASSERT_TRUE(runToEnd(*worker));
    ASSERT_EQ(m_recorder.searchResults.size(), 1u);
    // Stops here on an empty list, since the next check reads its first entry.
    ASSERT_FALSE(m_recorder.searchResults[0].errors.isEmpty());
    EXPECT_TRUE(
        m_recorder.searchResults[0].errors[0].startsWith(QStringLiteral("Failed to search conversations: ")));
}

// An expired token is no empty result: the search reports an error (so it stays active) and the
// token is marked expired for the token monitor.
TEST_F(SearchResults, OAuthExpiredIsAnErrorAndAsksForARefresh)
{
    ASSERT_TRUE(fake().setScenario(R"({"bearerToken": "tok-1", "oauthExpired": true})"));
    JobSetup setup;
    setup.connection = {{QStringLiteral("OAuthUseOAuth"), QStringLiteral("true")}};
    writeConfig(setup);
    for (int mode : {ZorWebService::CountMode, ZorWebService::PageMode})
    {
        // Set again in each pass, because the previous one left the expiry at "0". The token
        // equals the fake's, so the refusal comes from oauthExpired and not from a wrong token.
        m_config.setSetting(QStringLiteral("Connection/OAuthAccessToken"), QStringLiteral("tok-1"));
        m_config.setSetting(QStringLiteral("Connection/OAuthExpirationAt"), QStringLiteral("4102444800000"));
        m_recorder.searchResults.clear();
        auto worker = makeWorker(mode, 10);
        ASSERT_TRUE(runToEnd(*worker));
        ASSERT_EQ(m_recorder.searchResults.size(), 1u);
        const auto& result = m_recorder.searchResults[0];
        EXPECT_TRUE(result.ids.isEmpty());
        ASSERT_FALSE(result.errors.isEmpty()) << "an expired token must not look like an empty search";
        EXPECT_TRUE(result.errors[0].contains(QStringLiteral("OAUTH_EXPIRED")))
            << result.errors[0].toStdString();
        // The run itself must have written the "0", as the pass began with another value.
        EXPECT_EQ(m_config.getSetting(QStringLiteral("Connection/OAuthExpirationAt")).toString(),
                  QStringLiteral("0"));
        EXPECT_TRUE(m_recorder.counts.empty());
    }
    const auto request = fake().lastRequest("searchConversations");
    EXPECT_EQ(request.headers.at("authorization"), "Bearer tok-1");
}

} // namespace
