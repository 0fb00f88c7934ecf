// The six web-service operations against the fake recording system over HTTPS: what goes out,
// what comes back, and the header lines the fake sees.
#include "SoapFixture.h"

#include <QEventLoop>
#include <QTimer>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>

namespace
{

using Zor::Vyr::ExportConversationRequest;
using Zor::Vyr::SoapOAuthState;
using ZorTest::CapturedRequest;

// Adds to the fixture a way to get an id that the fake knows, for the tests that need an existing
// conversation but do not test the search itself.
class Operations : public ZorTest::SoapFixture
{
protected:
    // The id of the fake's first conversation, from a page search of one; empty when none came.
    static std::string firstConversationId(Zor::Vyr::SoapSession& soap)
    {
        zor__searchOptions* page = soap.newSearchOptions();
        page->resultMaximum = 1;
        zor__searchConversationsResponse found;
        // The order matters: each pointer is tested before the next term follows it, and the
        // status comes first, because a failed call leaves nothing to read.
        if (soap.searchConversations(page, found) != 0 || !found.return_ || !found.return_->conversations ||
            found.return_->conversations->conversation.empty() ||
            !found.return_->conversations->conversation[0]->conversationId)
            return {};
        return *found.return_->conversations->conversation[0]->conversationId;
    }
};

// Turns a calendar time in UTC into the time_t that gSOAP delivers for a dateTime. tm counts years
// from 1900 and months from 0, so January 2024 becomes year 124, month 0. timegm, unlike mktime,
// ignores the time zone of the machine running the test.
time_t utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return timegm(&tm);
}

// Walks through the operations in one session, as later steps use the conversation id found by the
// page search. The number of calls matters too: the check of the recorded requests at the end
// counts them.
TEST_F(Operations, SixOperationsRoundTripOverHttps)
{
    auto soap = session();

    // getUserConfiguration
    zor__getUserConfigurationResponse user;
    ASSERT_EQ(soap->getUserConfiguration(user), 0) << soap->soapErrorText(soap->context()->error);
    ASSERT_TRUE(user.return_ && user.return_->resultCode && user.return_->userConfiguration);
    // gSOAP writes an underscore of a schema name as _USCORE, since a plain underscore in its C++
    // names stands for a hyphen. This constant is OPERATION_SUCCESSFUL on the wire.
    EXPECT_EQ(*user.return_->resultCode, zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL);
    ASSERT_TRUE(user.return_->userConfiguration->sessionId && user.return_->userConfiguration->licenseId);
    EXPECT_EQ(*user.return_->userConfiguration->sessionId, "session-0001");
    EXPECT_EQ(*user.return_->userConfiguration->licenseId, "license-0001");
    ASSERT_TRUE(user.return_->userConfiguration->FerrowUser);
    EXPECT_TRUE(*user.return_->userConfiguration->FerrowUser);

    // searchConversations, count mode
    zor__searchOptions* count = soap->newSearchOptions();
    count->onlyGetCount = true;
    zor__searchConversationsResponse counted;
    ASSERT_EQ(soap->searchConversations(count, counted), 0);
    ASSERT_TRUE(counted.return_ && counted.return_->conversations &&
                counted.return_->conversations->conversationCount);
    EXPECT_EQ(*counted.return_->conversations->conversationCount, 5);

    // searchConversations, one page
    zor__searchOptions* page = soap->newSearchOptions();
    // Asks for two of the fake's five conversations, so the size checked below shows that the
    // limit reached the fake.
    page->resultMaximum = 2;
    page->resultOffset = 1;
    zor__searchConversationsResponse paged;
    ASSERT_EQ(soap->searchConversations(page, paged), 0);
    ASSERT_TRUE(paged.return_ && paged.return_->conversations);
    const auto& conversations = paged.return_->conversations->conversation;
    ASSERT_EQ(conversations.size(), 2u);
    const zor__conversation& first = *conversations[0];
    ASSERT_TRUE(first.conversationId);
    EXPECT_EQ(first.conversationId->size(), 36u);
    ASSERT_TRUE(first.conversationType);
    EXPECT_EQ(*first.conversationType, zor__conversationType::CT_USCOREPHONE);
    ASSERT_EQ(first.recordings.size(), 1u);
    ASSERT_TRUE(first.recordings[0]->recordingType);
    EXPECT_EQ(*first.recordings[0]->recordingType, zor__recordingType::RT_USCOREVOICE);
    EXPECT_EQ(first.duration, 31000);
    EXPECT_FALSE(first.archived);
    ASSERT_TRUE(first.startTime);
    EXPECT_EQ(*first.startTime, utc(2024, 1, 15, 8, 1, 0));
    ASSERT_TRUE(first.conversationStatistics);
    EXPECT_EQ(first.conversationStatistics->ringingDuration, 4000);
    ASSERT_EQ(first.participants.size(), 2u);
    ASSERT_TRUE(first.participants[0]->pbxInfo && first.participants[0]->pbxInfo->pbxName);
    EXPECT_EQ(*first.participants[0]->pbxInfo->pbxName, "Main PBX");
    ASSERT_EQ(first.conversationParameters.size(), 2u);
    ASSERT_TRUE(first.conversationParameters[1]->value);
    // The bytes are UTF-8 for u and o with umlaut. Together with the ampersand and angle brackets,
    // which XML has to escape, they show that the text arrives unescaped and with its encoding
    // unchanged.
    EXPECT_EQ(*first.conversationParameters[1]->value, "M\xC3\xBCller & S\xC3\xB6hne <GmbH>");
    // Copied, because the calls below need the id independently of the answer it came from.
    const std::string id = *first.conversationId;

    // searchConversations, one conversation by its id
    zor__searchOptions* lookup = soap->newSearchOptions();
    // Optional elements are pointers in the bindings, and a null one is left out of the request.
    // Allocated through the session's context, the value is owned and freed by that context, so
    // nothing here deletes it.
    lookup->itemIDCompare = soap_new_std__string(soap->context());
    *lookup->itemIDCompare = id;
    lookup->itemIDMode = soap_new_zor__comparisonMode(soap->context());
    *lookup->itemIDMode = zor__comparisonMode::IsEqual;
    lookup->resultMaximum = 1;
    zor__searchConversationsResponse looked;
    ASSERT_EQ(soap->searchConversations(lookup, looked), 0);
    ASSERT_TRUE(looked.return_ && looked.return_->conversations);
    ASSERT_EQ(looked.return_->conversations->conversation.size(), 1u);
    EXPECT_EQ(*looked.return_->conversations->conversation[0]->conversationId, id);

    // setTTLforConversation
    zor__setTTLforConversationResponse ttl;
    // The value is far beyond 32 bits and has a non-zero tail, so the digits looked for in the
    // body show that it was neither cut nor rounded on its way out.
    ASSERT_EQ(soap->setTTLforConversation(QString::fromStdString(id), 1893456000123LL, ttl), 0);
    ASSERT_TRUE(ttl.return_ && ttl.return_->resultCode);
    EXPECT_EQ(*ttl.return_->resultCode, zor__webServiceResultCode::OPERATION_USCORESUCCESSFUL);
    EXPECT_NE(fake.lastRequest("setTTLforConversation").body.find("<TTL>1893456000123</TTL>"),
              std::string::npos);

    // exportConversation: REQUESTED, EXPORTING, then FINISHED with the package's URL
    ExportConversationRequest request;
    request.conversationId = QString::fromStdString(id);
    request.forceRedownload = true;
    request.codec = zor__codecType::PCM16;
    request.forceMono = false;
    request.exportFormat = zor__exportFormat::WAVE;
    std::vector<zor__conversationExportState> states;
    // Points into the answer of the last round, although the response variable ends with that
    // round: gSOAP allocates the data it reads in the context, not in the response struct. It is
    // read below before the session makes its next call.
    zor__trevaloWebServiceResult* finished = nullptr;
    // Repeats the request until the state is FINISHED. Three rounds are expected; the bound of
    // five ends the loop if that state never comes, and the comparison of the states then fails.
    for (int attempt = 0; attempt < 5 && !finished; ++attempt)
    {
        zor__exportConversationResponse exported;
        ASSERT_EQ(soap->exportConversation(request, exported), 0);
        ASSERT_TRUE(exported.return_ && exported.return_->exportState);
        states.push_back(*exported.return_->exportState);
        if (*exported.return_->exportState == zor__conversationExportState::FINISHED)
            finished = exported.return_;
        // Only the first request asks for a fresh export; the later ones repeat it unforced to
        // learn how far it has got.
        request.forceRedownload = false;
    }
    // Compares the whole sequence, so a skipped, repeated or extra state fails as well as a wrong
    // one.
    EXPECT_EQ(states, (std::vector<zor__conversationExportState>{zor__conversationExportState::REQUESTED,
                                                                 zor__conversationExportState::EXPORTING,
                                                                 zor__conversationExportState::FINISHED}));
    ASSERT_TRUE(finished && finished->downloadURL);
    EXPECT_NE(finished->downloadURL->find("/download/" + id + ".wav"), std::string::npos);
    ASSERT_EQ(finished->checksumComparison.size(), 1u);
    ASSERT_TRUE(finished->checksumComparison[0]->comparisonResult);
    EXPECT_EQ(*finished->checksumComparison[0]->comparisonResult, zor__comparisonResult::MATCH);

    // exportTranscriptions
    zor__exportTranscriptionsResponse transcribed;
    ASSERT_EQ(soap->exportTranscriptions(QString::fromStdString(id), transcribed), 0);
    ASSERT_TRUE(transcribed.return_ && transcribed.return_->zefTranscriptionResult);
    const zor__zefTranscriptionResult& transcription = *transcribed.return_->zefTranscriptionResult;
    // Compared without a null check, because this member is held by value. The pointers around it
    // have to be tested first.
    EXPECT_EQ(transcription.zefSessionId, "zef-session-1");
    ASSERT_TRUE(transcription.zefConversation);
    EXPECT_EQ(transcription.zefConversation->id, id);
    ASSERT_EQ(transcription.participantTranscriptionResult.size(), 1u);
    const auto* participant = transcription.participantTranscriptionResult[0];
    ASSERT_TRUE(participant->participantData);
    EXPECT_EQ(participant->participantData->participantName, "Anna Agent");
    ASSERT_EQ(participant->transcription.size(), 1u);
    ASSERT_EQ(participant->transcription[0]->content.size(), 2u);
    const zor__transcriptionContent& word = *participant->transcription[0]->content[1];
    // __item is gSOAP's name for the text of an element that also has attributes; the accuracy,
    // start time and type next to it are such extras and may be absent.
    EXPECT_EQ(word.__item, "world");
    ASSERT_TRUE(word.accuracy && word.startTime && word.type);
    EXPECT_EQ(*word.accuracy, 93);
    EXPECT_EQ(*word.startTime, 1000);
    EXPECT_EQ(*word.type, "word");

    // testWebService
    zor__testWebServiceResponse tested;
    ASSERT_EQ(soap->testWebService(tested), 0);
    ASSERT_TRUE(tested.return_ && tested.return_->resultCode);
    EXPECT_EQ(*tested.return_->resultCode, zor__webServiceResultCode::LOGIN_USCOREOK);
    EXPECT_EQ(tested.return_->testResult.size(), 2u);

    // Every request carried the client type, none a bearer token, and its operation's action.
    std::vector<CapturedRequest> requests = fake.requests();
    // One getUserConfiguration, three searches, one setTTLforConversation, three export rounds,
    // one exportTranscriptions and one testWebService make ten. Adding a call above changes this
    // number; a call silently sent twice shows up here.
    EXPECT_EQ(requests.size(), 10u);
    for (const CapturedRequest& captured : requests)
    {
        // The fake's header names are looked up in lower case. at() throws when the header is
        // missing, which fails the test as well.
        EXPECT_EQ(captured.headers.at("client-type"), "ZorFerrow") << captured.operation;
        EXPECT_EQ(captured.headers.count("authorization"), 0u) << captured.operation;
        // The double quotes are part of the header value, and the action is the operation's name
        // followed by "Request".
        EXPECT_EQ(captured.headers.at("soapaction"),
                  "\"http://zor.vyr/webservice/ZorWebService/" + captured.operation + "Request\"");
        EXPECT_NE(captured.body.find("<username>alice</username>"), std::string::npos) << captured.operation;
    }
}

TEST_F(Operations, CallsOfASessionShareOneConnectionAndReconnectWhenTheServerClosedIt)
{
    auto soap = session();
    zor__testWebServiceResponse response;
    // Makes one call that must succeed and returns the number the fake gave to the connection it
    // came in on. Equal numbers mean that a connection was reused.
    auto call = [&]
    {
        const int status = soap->testWebService(response);
        EXPECT_EQ(status, 0) << soap->soapErrorText(status);
        return fake.lastRequest("testWebService").connection;
    };
    const int first = call();
    // A number above 0 shows that a connection was really recorded, so the comparisons below do
    // not merely match two unset values.
    EXPECT_GT(first, 0);
    EXPECT_EQ(call(), first);
    EXPECT_EQ(call(), first);
    EXPECT_EQ(fake.lastRequest("testWebService").headers["connection"], "keep-alive");

    // Another session (another worker) has a connection of its own.
    auto other = session();
    ASSERT_EQ(other->testWebService(response), 0);
    EXPECT_NE(fake.lastRequest("testWebService").connection, first);

    // The server ends its idle connections between two calls: the next call connects again.
    ASSERT_TRUE(fake.closeConnections());
    // The call has to succeed even though the session still held the closed connection; the check
    // for status 0 sits inside the lambda.
    const int second = call();
    EXPECT_NE(second, first);
    EXPECT_EQ(call(), second);

    // The server drops the kept-open connection as the request arrives: sent once more on a new one.
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"dropConnections": 1}}})"));
    // "dropConnections": 1 uses up one drop, so the repeated request gets through and the caller
    // sees only success, on a new connection number.
    const int third = call();
    EXPECT_NE(third, second);
    EXPECT_EQ(call(), third);

    // A server that drops every request still fails the call, after one more try.
    ASSERT_TRUE(fake.setScenario(R"({"operations": {"testWebService": {"dropConnection": true}}})"));
    // Called directly and not through the lambda, which expects success.
    const int status = soap->testWebService(response);
    // Which code comes back depends on where the lost connection is noticed: at the end of input,
    // in the socket or in the TLS layer. Each of them is a failed call.
    EXPECT_TRUE(status == SOAP_EOF || status == SOAP_TCP_ERROR || status == SOAP_SSL_ERROR)
        << soap->soapErrorText(status);
    // Takes the drop rule away again, to show that the failure has not made the session unusable.
    ASSERT_TRUE(fake.setScenario("{}"));
    EXPECT_EQ(soap->testWebService(response), 0);
}

// Runs `start` from a running event loop (as the monitor's thread calls) until `done` is true; a
// minute is the failure bound.
bool runInLoop(const std::function<void()>& start, const std::function<bool()>& done)
{
    QEventLoop loop;
    // A delay of 0 does not call start here but queues it, so it runs only once exec() below is
    // processing events.
    QTimer::singleShot(0, &loop, start);
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop,
                     [&]
                     {
                         if (done())
                             loop.quit();
                     });
    // Asks done every millisecond. While start blocks, no tick runs; the first one after it sees
    // the outcome.
    check.start(1);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, because the loop may have ended by the one-minute timer; the result is then
    // false and the caller's ASSERT_TRUE stops the test.
    return done();
}

TEST_F(Operations, CallsFromARunningLoopTakeTheirAnswerWhenItArrives)
{
    auto soap = session();
    const std::string id = firstConversationId(*soap);
    ASSERT_FALSE(id.empty());
    // Starts a search for the known id without waiting for it. The outcome goes to the caller's
    // variables, which the callback holds by reference, so they have to live until it has run or
    // the session is gone.
    auto lookup = [&](Zor::Vyr::SoapSession& session, zor__searchConversationsResponse& response, std::optional<int>& status,
                      bool& returnedFirst)
    {
        zor__searchOptions* options = session.newSearchOptions();
        options->itemIDCompare = soap_new_std__string(session.context());
        *options->itemIDCompare = id;
        options->itemIDMode = soap_new_zor__comparisonMode(session.context());
        *options->itemIDMode = zor__comparisonMode::IsEqual;
        options->resultMaximum = 1;
        // Shared between this lambda and the callback, since the callback can run after the lambda
        // has returned and its locals are gone. It turns true only once searchConversations has
        // returned, so a callback run inside the call would read false.
        auto returned = std::make_shared<bool>(false);
        session.searchConversations(options, response,
                                    [&status, &returnedFirst, returned](int result)
                                    {
                                        status = result;
                                        returnedFirst = *returned;
                                    });
        *returned = true;
    };

    // The request goes out at once; the answer is taken from the loop, on the kept-open connection.
    zor__searchConversationsResponse found;
    std::optional<int> status;
    bool returnedFirst = false;
    ASSERT_TRUE(runInLoop([&] { lookup(*soap, found, status, returnedFirst); }, [&] { return status.has_value(); }));
    // An empty optional never equals 0, so a missing result fails here like an error does.
    // value_or only serves the message.
    EXPECT_EQ(status, 0) << soap->soapErrorText(status.value_or(0));
    EXPECT_TRUE(returnedFirst);
    ASSERT_TRUE(found.return_ && found.return_->conversations &&
                found.return_->conversations->conversation.size() == 1u);
    EXPECT_EQ(*found.return_->conversations->conversation[0]->conversationId, id);
    const int connection = fake.lastRequest("searchConversations").connection;

    ExportConversationRequest request;
    request.conversationId = QString::fromStdString(id);
    request.forceRedownload = true;
    request.exportFormat = zor__exportFormat::WAVE;
    zor__exportConversationResponse exported;
    // Needed before each new call: with the earlier result still in it, the done check would be
    // true at once and end the loop before the answer came.
    status.reset();
    ASSERT_TRUE(runInLoop([&] { soap->exportConversation(request, exported, [&](int result) { status = result; }); },
                          [&] { return status.has_value(); }));
    EXPECT_EQ(status, 0) << soap->soapErrorText(status.value_or(0));
    ASSERT_TRUE(exported.return_ && exported.return_->exportState);
    EXPECT_EQ(*exported.return_->exportState, zor__conversationExportState::REQUESTED);
    EXPECT_EQ(fake.lastRequest("exportConversation").connection, connection);
    // The request never set forceMono, so the element has to be left out and not sent with some
    // default value.
    EXPECT_EQ(fake.lastRequest("exportConversation").body.find("<forceMono>"), std::string::npos);

    // The server drops the kept-open connection as the request arrives: sent once more on a new one.
    ASSERT_TRUE(fake.setScenario(R"({"conversations": 5, "operations": {"searchConversations": {"dropConnections": 1}}})"));
    status.reset();
    ASSERT_TRUE(runInLoop([&] { lookup(*soap, found, status, returnedFirst); }, [&] { return status.has_value(); }));
    EXPECT_EQ(status, 0) << soap->soapErrorText(status.value_or(0));
    // A different number shows that the request was repeated on a new connection, while the
    // callback reports only the final success.
    EXPECT_NE(fake.lastRequest("searchConversations").connection, connection);

    // A server that drops every request fails the call, as the blocking call does.
    ASSERT_TRUE(fake.setScenario(R"({"conversations": 5, "operations": {"searchConversations": {"dropConnection": true}}})"));
    status.reset();
    ASSERT_TRUE(runInLoop([&] { lookup(*soap, found, status, returnedFirst); }, [&] { return status.has_value(); }));
    EXPECT_TRUE(status == SOAP_EOF || status == SOAP_TCP_ERROR || status == SOAP_SSL_ERROR)
        << soap->soapErrorText(status.value_or(0));
    ASSERT_TRUE(fake.setScenario(R"({"conversations": 5})"));

    // A blocking call while an answer is awaited takes that answer first, then makes its own.
    status.reset();
    std::optional<int> blocking;
    // Starts with a value, so the check for an empty optional below can pass only if the
    // assignment in the lambda has run and copied an empty status.
    std::optional<int> statusWhenBlockingBegan = -2;
    ASSERT_TRUE(runInLoop(
        [&]
        {
            lookup(*soap, found, status, returnedFirst);
            // Taken between the two calls: still empty here means that the search's answer was
            // open when the blocking call began.
            statusWhenBlockingBegan = status;
            zor__testWebServiceResponse tested;
            blocking = soap->testWebService(tested);
        },
        [&] { return blocking.has_value(); }));
    EXPECT_FALSE(statusWhenBlockingBegan.has_value());
    // The loop waited only for the blocking call. That the search has its result as well follows
    // from the order: its answer is taken before the blocking call sends its own request.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(blocking, 0);

    // A session that goes while its answer is awaited calls nothing.
    auto leaving = session();
    std::optional<int> leavingStatus;
    zor__searchConversationsResponse lost;
    // Gives the loop something to wait for. Its request starts after the first session is gone, so
    // by the time its answer is in, the loop has been running events in which a stray callback
    // could have shown itself.
    auto other = session();
    status.reset();
    ASSERT_TRUE(runInLoop(
        [&]
        {
            lookup(*leaving, lost, leavingStatus, returnedFirst);
            // Destroys the session inside the running loop, with its request sent and its answer
            // still open. The variables that the callback refers to stay alive, so a wrong call
            // would be seen in leavingStatus.
            leaving.reset();
            lookup(*other, found, status, returnedFirst);
        },
        [&] { return status.has_value(); }));
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(leavingStatus.has_value());
}

TEST_F(Operations, EndpointIsHttpsWithHostPortAndServicePath)
{
    auto settings = this->settings();
    settings.server = QStringLiteral("recorder.example");
    settings.port = 8443;
    // Set up only to build addresses. The host is made up and no operation is called, so nothing
    // is sent.
    Zor::Vyr::SoapSession soap(logger(), Zor::String());
    soap.setUp(settings);
    EXPECT_EQ(soap.endpointUrl(),
              QStringLiteral("https://recorder.example:8443/ZorWebService/ZorWebServiceService"));
    // Only the path and the query are taken from the given URL. Scheme, host and port stay those
    // of the settings, so a plain http URL for another host comes out as https on port 8443.
    EXPECT_EQ(soap.endpointUrl(QUrl(QStringLiteral("http://other/x?y=1"))),
              QStringLiteral("https://recorder.example:8443/x?y=1"));
}

TEST_F(Operations, OAuthSendsBearerTokenReadAfreshAndEmptyCredentials)
{
    // The token holds every punctuation mark that a bearer token may contain, with the equals sign
    // at the end, so the session's check must not refuse a valid one.
    ASSERT_TRUE(fake.setScenario(R"({"bearerToken": "tok-1._~+/="})"));
    QString token = QStringLiteral("tok-1._~+/=");
    // Captured by reference, so the change made further down is what the session gets when it asks
    // for the state again.
    auto soap = session(settings(), [&token] { return SoapOAuthState{true, token}; });

    zor__testWebServiceResponse accepted;
    ASSERT_EQ(soap->testWebService(accepted), 0);
    ASSERT_TRUE(accepted.return_ && accepted.return_->resultCode);
    EXPECT_EQ(*accepted.return_->resultCode, zor__webServiceResultCode::LOGIN_USCOREOK);
    CapturedRequest first = fake.lastRequest("testWebService");
    EXPECT_EQ(first.headers["authorization"], "Bearer tok-1._~+/=");
    EXPECT_EQ(first.headers["client-type"], "ZorFerrow");
    EXPECT_EQ(first.body.find("alice"), std::string::npos);
    EXPECT_EQ(first.body.find("s3cret"), std::string::npos);

    // The monitor renewed the token: the next request carries the new one.
    token = QStringLiteral("tok-2");
    zor__testWebServiceResponse refused;
    // The call still returns 0: a refused login is an ordinary answer whose resultCode tells the
    // reason. Callers have to look at both.
    ASSERT_EQ(soap->testWebService(refused), 0);
    EXPECT_EQ(fake.lastRequest("testWebService").headers["authorization"], "Bearer tok-2");
    ASSERT_TRUE(refused.return_ && refused.return_->resultCode);
    EXPECT_EQ(*refused.return_->resultCode, zor__webServiceResultCode::OAUTH_USCOREINVALID);
}

TEST_F(Operations, CredentialsTravelInTheRequestWithoutOAuth)
{
    ASSERT_TRUE(fake.setScenario(R"({"credentials": {"username": "alice", "password": "s3cret-Pa55"}})"));
    // A token is present but the flag is false, so the flag alone decides and no authorization
    // header may appear.
    auto soap = session(settings(), [] { return SoapOAuthState{false, QStringLiteral("unused")}; });
    zor__testWebServiceResponse response;
    ASSERT_EQ(soap->testWebService(response), 0);
    EXPECT_EQ(*response.return_->resultCode, zor__webServiceResultCode::LOGIN_USCOREOK);
    EXPECT_EQ(fake.lastRequest("testWebService").headers.count("authorization"), 0u);

    auto wrong = settings();
    wrong.password = QStringLiteral("guess");
    auto other = session(wrong);
    ASSERT_EQ(other->testWebService(response), 0);
    // A wrong password also comes back as a completed call with a result code, not as a failed
    // one.
    EXPECT_EQ(*response.return_->resultCode,
              zor__webServiceResultCode::LOGIN_USCOREINVALID_USCORECREDENTIALS);
    // The name is given as it is in the schema, with the _USCORE parts of the constant turned back
    // into underscores.
    EXPECT_EQ(Zor::Vyr::SoapSession::webServiceErrorName(static_cast<int>(*response.return_->resultCode)),
              QStringLiteral("LOGIN_INVALID_CREDENTIALS"));
}

TEST_F(Operations, BearerTokenThatCouldBreakTheHeaderIsNeverSent)
{
    // A CR or LF would end the header line, so the rest of the first token would become a header
    // of its own. The others hold a space, a quote or a non-ASCII letter, are empty, or have an
    // equals sign somewhere other than at the end after other characters.
    const char* tokens[] = {"abc\r\nX-Injected: 1", "abc\n", "abc\r",  "abc def", "", "a\"b",
                            "t\xC3\xB6k",           "=abc",  "abc=def"};
    for (const char* bad : tokens)
    {
        // The fake keeps its requests across rounds, so they are cleared for the emptiness check
        // to speak for this token alone.
        fake.clearRequests();
        QString token = QString::fromUtf8(bad);
        auto soap = session(settings(), [token] { return SoapOAuthState{true, token}; });
        zor__testWebServiceResponse response;
        int status = soap->testWebService(response);
        EXPECT_EQ(status, SOAP_CLI_FAULT) << bad;
        EXPECT_EQ(
            soap->soapErrorText(status),
            QStringLiteral("Fault code: 'SOAP-ENV:Client'; Fault message: 'Invalid OAuth access token'"));
        // The error is raised in the client before a request is sent: the fake has not seen even
        // one without the header.
        EXPECT_TRUE(fake.requests().empty()) << bad;
    }
}

TEST_F(Operations, PackageDownloadPathServesTheExportedFile)
{
    auto soap = session();
    const std::string id = firstConversationId(*soap);
    ASSERT_FALSE(id.empty());

    // The download URL of a finished export answers a GET with a wave file; the fake records the
    // request's headers like every other.
    std::string output;
    std::string url = "https://localhost:" + std::to_string(fake.port()) + "/download/" + id + ".wav";
    ZorTest::TempDir dir;
    std::string target = (dir.path() / "package.wav").string();
    // --fail makes curl exit non-zero on an HTTP error status, where it would otherwise store the
    // error page and report success. The exit status is what both downloads here are judged by.
    ASSERT_EQ(ZorTest::runProgram({"curl", "-sS", "--fail", "--cacert", fake.caFile(), "-H",
                                   "Client-Type: ZorFerrow", "-o", target, url},
                                  output),
              0)
        << output;
    std::string wave = ZorTest::readFile(target);
    // 44 bytes is the size of the plain wave header, so a longer file has something after it. The
    // two tags checked next stand at offsets 0 and 8, with the four-byte size field between them.
    ASSERT_GT(wave.size(), 44u);
    EXPECT_EQ(wave.substr(0, 4), "RIFF");
    EXPECT_EQ(wave.substr(8, 4), "WAVE");
    EXPECT_EQ(fake.lastRequest("download").headers["client-type"], "ZorFerrow");

    // No conversation of the fake is expected to have this id, so the download has to fail instead
    // of delivering some file.
    ASSERT_NE(ZorTest::runProgram({"curl", "-sS", "--fail", "--cacert", fake.caFile(), "-o", target,
                                   "https://localhost:" + std::to_string(fake.port()) +
                                       "/download/00000000-0000-4000-8000-000000000000.wav"},
                                  output),
              0);
}

} // namespace

namespace
{

// Runs a Python client that builds its calls from the WSDL the fake serves. The other tests use
// the same gSOAP bindings on the client side throughout, so this one shows that the fake also
// answers a different SOAP implementation.
TEST_F(Operations, ZeepIsASecondIndependentClient)
{
    std::string output;
    int status = ZorTest::runProgram(
        {ZorTest::systemPython(),
         (std::filesystem::path(ZOR_SOURCE_DIR) / "Clients/ExportService/tests/soap/zeep_check.py").string(),
         "--wsdl",
         "https://localhost:" + std::to_string(fake.port()) + "/ZorWebService/ZorWebServiceService?wsdl",
         "--ca", fake.caFile(), "--conversations", "5"},
        output, 120000);
    EXPECT_EQ(status, 0) << "python3-zeep is needed (scripts/bootstrap.sh installs it): " << output;
    // Looked for in addition to the exit status, so that a script that ended early without an
    // error does not count as a pass.
    EXPECT_NE(output.find("checks passed"), std::string::npos) << output;
    // This test opens no session of its own, so the recorded request can only have come from the
    // script.
    EXPECT_EQ(fake.lastRequest("testWebService").headers["client-type"], "ZorFerrow");
}

} // namespace
