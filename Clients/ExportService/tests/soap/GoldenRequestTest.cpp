// The requests on the wire, checked with XPath (python3 lxml) against the service's contract as
// written down here, element by element: names, qualification, order, and which optional
// elements are left out. The fake reads our own WSDL, so it could not notice a wrong name itself.
#include "SoapFixture.h"

#include <algorithm>
#include <functional>
#include <set>
#include <sstream>

namespace
{

namespace fs = std::filesystem;
using Zor::Vyr::SoapOAuthState;
using ZorTest::CapturedRequest;

// Ends in a slash because the SOAPAction check appends "ZorWebService/..." directly to it. The
// same text has to match the zor prefix binding and the operation element's namespace exactly.
const char* const kServiceNamespace = "http://zor.vyr/webservice/";
const char* const kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// What a row of the searchOptions table stands for.
enum class Kind
{
    // Expected only when a test names it in its set of present elements.
    Single,       // one optional element
    Always,       // one element sent even when 0 or false
    // Expanded like Single. How often the element repeats is not part of the expected order,
    // because BodyChecks::children folds neighbouring repetitions.
    List,         // repeated element
    TextFamily,   // XCompare, XCompareList, XMode
    NumberFamily, // XCompare (always), XCompareList, XMax (always), XMin (always), XMode
    TimeFamily    // a number family followed by XRange
};

// For the family kinds the name is only a stem: "comment" stands for commentCompare,
// commentCompareList and commentMode, and no element is called plain "comment".
struct Row
{
    const char* name;
    Kind kind;
};

// The elements of searchOptions in their order, as the contract lists them.
const Row kSearchOptions[] = {
    {"archivedCompare", Kind::Always},
    {"archivedMode", Kind::Single},
    {"called", Kind::Single},
    {"caller", Kind::Single},
    {"comment", Kind::TextFamily},
    {"connectedConsultationCount", Kind::NumberFamily},
    {"connectedCount", Kind::NumberFamily},
    {"connectedDuration", Kind::NumberFamily},
    {"consultationRequestConversationId", Kind::TextFamily},
    {"conversationType", Kind::Single},
    {"conversationTypeMode", Kind::Single},
    {"creationDate", Kind::TimeFamily},
    {"customerId", Kind::TextFamily},
    {"decryptionErrorCount", Kind::NumberFamily},
    {"decryptionErrorDuration", Kind::NumberFamily},
    {"deleteTime", Kind::TimeFamily},
    {"direction", Kind::Single},
    {"directionMode", Kind::Single},
    {"duration", Kind::NumberFamily},
    {"endTime", Kind::TimeFamily},
    {"failedConsultationCount", Kind::NumberFamily},
    {"first", Kind::Single},
    {"holdCount", Kind::NumberFamily},
    {"holdDuration", Kind::NumberFamily},
    {"itemID", Kind::TextFamily},
    {"lastUpdated", Kind::TimeFamily},
    {"litigation", Kind::TextFamily},
    {"onlyGetCount", Kind::Always},
    {"packetLossCount", Kind::NumberFamily},
    {"packetLossDuration", Kind::NumberFamily},
    {"parameters", Kind::List},
    {"participantDirection", Kind::Single},
    {"participantDirectionMode", Kind::Single},
    {"resultMaximum", Kind::Always},
    {"resultOffset", Kind::Always},
    {"ringingCount", Kind::NumberFamily},
    {"ringingDuration", Kind::NumberFamily},
    {"searchAll", Kind::Always},
    {"silenceCount", Kind::NumberFamily},
    {"silenceDuration", Kind::NumberFamily},
    {"sortField", Kind::Single},
    {"sortMode", Kind::Single},
    {"startTime", Kind::TimeFamily},
    {"streamMissingCount", Kind::NumberFamily},
    {"streamMissingDuration", Kind::NumberFamily},
    {"text", Kind::TextFamily},
    {"transactionId", Kind::TextFamily},
    {"viewer", Kind::Single},
    {"withLinkedInfo", Kind::Single},
    {"withPackageInfo", Kind::Single},
};

// One concrete element name after the table's stems have been expanded; `always` marks those a
// test expects without naming them.
struct Element
{
    std::string name;
    bool always;
};

// Flattens the table into element names, keeping row order and, within a row, the order of the
// family's parts. The row startTime becomes startTimeCompare, startTimeCompareList, startTimeMax,
// startTimeMin, startTimeMode, startTimeRange.
std::vector<Element> searchOptionsElements()
{
    std::vector<Element> out;
    for (const Row& row : kSearchOptions)
    {
        std::string x = row.name;
        // There is no default branch, so a new Kind needs its own case here; without one its rows
        // would add no elements to the expected order.
        switch (row.kind)
        {
        case Kind::Single:
        case Kind::List:
            out.push_back({x, false});
            break;
        case Kind::Always:
            out.push_back({x, true});
            break;
        case Kind::TextFamily:
            out.insert(out.end(), {{x + "Compare", false}, {x + "CompareList", false}, {x + "Mode", false}});
            break;
        case Kind::NumberFamily:
        case Kind::TimeFamily:
            // Max stands before Min. The position matters because the result is compared as a
            // sequence, not as a set.
            out.insert(out.end(), {{x + "Compare", true},
                                   {x + "CompareList", false},
                                   {x + "Max", true},
                                   {x + "Min", true},
                                   {x + "Mode", false}});
            // The range is optional even though the Compare, Max and Min of the same family are
            // always sent, and it has to follow Mode.
            if (row.kind == Kind::TimeFamily)
                out.push_back({x + "Range", false});
            break;
        }
    }
    return out;
}

// The elements of participantFilter: five text families.
std::vector<std::string> participantFilterElements()
{
    // The family is the outer loop, so the three parts of firstName come before those of lastName,
    // giving 5 x 3 = 15 names. None of them is always sent, which is why this returns plain
    // strings and not Element.
    std::vector<std::string> out;
    for (const char* family : {"firstName", "lastName", "PBXID", "PNumber", "phone"})
        for (const char* part : {"Compare", "CompareList", "Mode"})
            out.push_back(std::string(family) + part);
    return out;
}

// The always-sent elements plus `present`, in the contract's order.
std::vector<std::string> expectedOrder(const std::vector<std::string>& order,
                                       const std::set<std::string>& present)
{
    // Walks `order` and uses `present` only for lookup, so the set's own sorting never reaches the
    // result. Always-sent names are not added here; the caller must have put them in `present`. A
    // name that `order` lacks is dropped.
    std::vector<std::string> out;
    for (const std::string& name : order)
        if (present.count(name))
            out.push_back(name);
    return out;
}

// Takes the set by value because it adds the always-sent names to it before filtering. An empty
// set therefore yields exactly the always-sent elements, and a test lists only the optional ones
// it filled in.
std::vector<std::string> searchOptionsExpected(std::set<std::string> present)
{
    std::vector<std::string> order;
    for (const Element& element : searchOptionsElements())
    {
        order.push_back(element.name);
        if (element.always)
            present.insert(element.name);
    }
    return expectedOrder(order, present);
}

// Checks on one request's body, collected first and then evaluated in one run of the batch
// evaluator (python3 with lxml), so a test starts python once per request, not once per
// expression.
class BodyChecks
{
public:
    // Copies just the path, so a temporary request will do as the argument. The file has to stay
    // in place until run() hands it to the evaluator.
    explicit BodyChecks(const CapturedRequest& request) : m_file(request.bodyFile) {}

    // The string value of the expression.
    void value(const std::string& expression, const std::string& expected)
    {
        // XPath's string() takes the first node of a node-set and gives an empty string for an
        // empty one. Expecting "" thus also holds for a missing element; where presence matters,
        // pair it with children() or a count(). The lambda copies `expected` because it is called
        // later, in run().
        add(
            "string(" + expression + ")", [expected](const std::string& got) { return got == expected; },
            expected);
    }
    // The texts of the node-set's items (text nodes or elements), in order.
    void texts(const std::string& expression, const std::vector<std::string>& expected)
    {
        // Both sides are compared as one line with "|" between items, so {"first note", "second
        // note"} must come back as first note|second note. Expected items must not contain a bar
        // themselves.
        const std::string joined = join(expected);
        add(
            expression, [joined](const std::string& got) { return got == joined; }, joined);
    }
    // The names of the node-set's elements ("{namespace}local" when qualified), in order.
    void names(const std::string& expression, const std::vector<std::string>& expected)
    {
        // The "name:" prefix is not XPath; it asks the batch evaluator for the names of the nodes
        // in place of their texts.
        texts("name:" + expression, expected);
    }
    // The names of the element's children, consecutive repetitions (lists) folded into one.
    void children(const std::string& path, const std::vector<std::string>& expected)
    {
        const std::string joined = join(expected);
        add(
            "name:" + path + "/*",
            [joined](const std::string& got)
            {
                // Folds only neighbours: a|b|b|c becomes a|b|c, while a|b|a stays as it is and so
                // still shows an element out of place. Only the received names are folded, so the
                // expected list must name a repeated element once. The number of repetitions needs
                // a check of its own, such as texts().
                std::vector<std::string> folded;
                for (const std::string& name : split(got))
                    if (folded.empty() || folded.back() != name)
                        folded.push_back(name);
                return join(folded) == joined;
            },
            joined + " (repetitions folded)");
    }
    // One of the node-set's items is the text.
    void holds(const std::string& expression, const std::string& item)
    {
        // Compares whole items and ignores their position and any others beside them, which suits
        // node-sets without a dependable order, such as namespace nodes.
        add(
            expression,
            [item](const std::string& got)
            {
                const std::vector<std::string> items = split(got);
                return std::find(items.begin(), items.end(), item) != items.end();
            },
            "an item " + item);
    }
    // The request's operation element, checked to be the only child of the SOAP 1.1 body,
    // qualified with the service namespace; answers its path.
    std::string operation(const std::string& name)
    {
        names("/*/*[local-name()='Body']/*", {"{" + std::string(kServiceNamespace) + "}" + name});
        value("namespace-uri(/*)", kEnvelopeNamespace);
        // Matching by local-name() avoids binding prefixes in the evaluator. Callers append plain
        // steps such as /username, which in XPath 1.0 match only elements without a namespace, so
        // a qualified child would not be found.
        return "/*/*[local-name()='Body']/*[local-name()='" + name + "']";
    }

    // Evaluates every check so far in one run and reports those that fail.
    void run()
    {
        std::vector<std::string> argv{
            ZorTest::systemPython(),
            (fs::path(ZOR_SOURCE_DIR) / "Clients/ExportService/tests/search/xpath_batch.py").string(),
            m_file.string()};
        // One argument per check, in queue order. That order is the only link between an output
        // line and its check.
        for (const Check& check : m_checks)
            argv.push_back(check.expression);
        std::string output;
        const int status = ZorTest::runProgram(argv, output);
        // A fatal assertion returns from run() only, not from the test that called it, and leaves
        // the queued checks uncleared.
        ASSERT_EQ(status, 0) << "python3 with lxml is needed (scripts/bootstrap.sh installs python3-lxml): "
                             << output;
        std::istringstream lines(output);
        for (const Check& check : m_checks)
        {
            // `got` is new in each round, so if the output has fewer lines than there are checks,
            // the remaining ones are judged against an empty string.
            std::string got;
            std::getline(lines, got);
            // A non-fatal expectation, so one run reports all the failing expressions together.
            EXPECT_TRUE(check.accepts(got))
                << check.expression << "\n  is: " << got << "\n  expected: " << check.expected;
        }
        // Lets the same object queue and run a further batch on the same body.
        m_checks.clear();
    }

private:
    // `accepts` decides on the evaluator's output line; `expected` serves only the failure
    // message.
    struct Check
    {
        std::string expression;
        std::function<bool(const std::string&)> accepts;
        std::string expected;
    };

    void add(const std::string& expression, std::function<bool(const std::string&)> accepts,
             const std::string& expected)
    {
        m_checks.push_back({expression, std::move(accepts), expected});
    }
    // Puts a bar between items and none in front: {"a", "b"} gives a|b, and an empty list gives an
    // empty string.
    static std::string join(const std::vector<std::string>& items)
    {
        std::string out;
        for (const std::string& item : items)
            out += (out.empty() ? "" : "|") + item;
        return out;
    }
    // The counterpart of join(). Empty text means no items, not one empty item, so an empty
    // node-set splits into an empty list.
    static std::vector<std::string> split(const std::string& text)
    {
        std::vector<std::string> items;
        if (text.empty())
            return items;
        size_t start = 0;
        // `start` moves past each bar found. For "a|b" the loop stores "a" and sets start to 2;
        // the remainder "b" has no bar after it and is added below the loop.
        for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
            items.push_back(text.substr(start, bar - start));
        items.push_back(text.substr(start));
        return items;
    }

    fs::path m_file;
    // Checks wait here until run(); a test that queues checks without calling it afterwards
    // verifies nothing.
    std::vector<Check> m_checks;
};

using GoldenRequests = ZorTest::SoapFixture;

TEST_F(GoldenRequests, EnvelopeDeclaresThePrefixesAndTheActionNamesTheOperation)
{
    auto soap = session();
    zor__testWebServiceResponse response;
    ASSERT_EQ(soap->testWebService(response), 0);
    CapturedRequest request = fake.lastRequest("testWebService");
    BodyChecks body(request);
    // The namespace axis also yields the built-in xml prefix, and its order is not fixed, so each
    // binding is looked for separately as prefix=uri.
    for (const std::string& expected :
         {std::string("SOAP-ENV=") + kEnvelopeNamespace,
          std::string("SOAP-ENC=http://schemas.xmlsoap.org/soap/encoding/"),
          std::string("xsi=http://www.w3.org/2001/XMLSchema-instance"),
          std::string("xsd=http://www.w3.org/2001/XMLSchema"), std::string("zor=") + kServiceNamespace})
        body.holds("/*/namespace::*", expected);
    EXPECT_EQ(request.headers["soapaction"],
              std::string("\"") + kServiceNamespace + "ZorWebService/testWebServiceRequest\"");
    // A substring search, so parameters such as a charset may follow the media type.
    EXPECT_NE(request.headers["content-type"].find("text/xml"), std::string::npos);
    const std::string path = body.operation("testWebService");
    body.children(path, {"username", "password"});
    body.value(path + "/username", "alice");
    body.run();
}

TEST_F(GoldenRequests, CountSearchCarriesOnlyTheAlwaysElements)
{
    auto soap = session();
    zor__searchOptions* options = soap->newSearchOptions();
    options->onlyGetCount = true;
    // Zero is set on purpose: the element must still be written, which is checked below by its
    // value.
    options->resultMaximum = 0;
    zor__searchConversationsResponse response;
    ASSERT_EQ(soap->searchConversations(options, response), 0);

    BodyChecks body(fake.lastRequest("searchConversations"));
    const std::string path = body.operation("searchConversations");
    body.children(path, {"username", "password", "searchOptions"});
    const std::string searchOptions = path + "/searchOptions";
    // Unqualified below the operation element.
    body.value("count(" + path + "//*[namespace-uri() != ''])", "0");
    // With the empty set, an optional element that slips into the request fails here, as does a
    // missing always-sent one.
    body.children(searchOptions, searchOptionsExpected({}));
    body.value(searchOptions + "/onlyGetCount", "true");
    body.value(searchOptions + "/resultMaximum", "0");
    body.value(searchOptions + "/searchAll", "false");
    body.value(searchOptions + "/archivedCompare", "false");
    // The test never sets durationMin or startTimeMax. They stand for the number and time
    // families, whose bounds are sent as 0 when untouched.
    body.value(searchOptions + "/durationMin", "0");
    body.value(searchOptions + "/startTimeMax", "0");
    body.run();
}

TEST_F(GoldenRequests, LookupOfOneConversation)
{
    auto soap = session();
    zor__searchOptions* options = soap->newSearchOptions();
    // Optional elements are pointers, and a null one is left out of the request. The soap_new_
    // functions allocate on the gSOAP context, which owns the object, so the test must not delete
    // it.
    options->itemIDCompare = soap_new_std__string(soap->context());
    *options->itemIDCompare = "21479e72-1222-4f7e-afdd-54c9e9106429";
    options->itemIDMode = soap_new_zor__comparisonMode(soap->context());
    *options->itemIDMode = zor__comparisonMode::IsEqual;
    options->resultMaximum = 1;
    zor__searchConversationsResponse response;
    ASSERT_EQ(soap->searchConversations(options, response), 0);

    BodyChecks body(fake.lastRequest("searchConversations"));
    const std::string searchOptions = body.operation("searchConversations") + "/searchOptions";
    // Besides the always-sent elements only these two may appear; itemIDCompareList was left empty
    // and must be absent.
    body.children(searchOptions, searchOptionsExpected({"itemIDCompare", "itemIDMode"}));
    body.value(searchOptions + "/itemIDCompare", "21479e72-1222-4f7e-afdd-54c9e9106429");
    body.value(searchOptions + "/itemIDMode", "IsEqual");
    body.value(searchOptions + "/onlyGetCount", "false");
    body.value(searchOptions + "/resultMaximum", "1");
    body.run();
}

TEST_F(GoldenRequests, CriteriaFamiliesFiltersAndParameters)
{
    auto soap = session();
    struct soap* ctx = soap->context();
    // Optional modes need an address that outlives the helper call, so the value is allocated on
    // the context and not taken from the parameter.
    auto mode = [ctx](zor__comparisonMode m)
    {
        auto* value = soap_new_zor__comparisonMode(ctx);
        *value = m;
        return value;
    };
    auto text = [ctx](const char* t)
    {
        auto* value = soap_new_std__string(ctx);
        *value = t;
        return value;
    };
    zor__searchOptions* options = soap->newSearchOptions();
    // Two entries produce two commentCompareList elements. children() folds them into one name, so
    // the texts() check further down confirms both values and their order.
    options->commentCompareList = {"first note", "second note"};
    options->commentMode = mode(zor__comparisonMode::IsInList);
    options->caller = soap_new_zor__participantFilter(ctx);
    options->caller->PBXIDCompare = text("PBX1");
    options->caller->PBXIDMode = mode(zor__comparisonMode::BeginsWith);
    // gSOAP writes an underscore in a schema name as _USCORE in C++ identifiers, so this constant
    // goes out as CD_OUTBOUND. The day range below follows the same rule and becomes HOURS_12.
    options->direction = soap_new_zor__conversationDirection(ctx);
    *options->direction = zor__conversationDirection::CD_USCOREOUTBOUND;
    options->directionMode = mode(zor__comparisonMode::IsEqual);
    options->startTimeMode = mode(zor__comparisonMode::DayRanges);
    options->startTimeRange = soap_new_zor__dayRange(ctx);
    *options->startTimeRange = zor__dayRange::HOURS_USCORE12;
    // A plain number, not a pointer, because the element is always sent. Hence durationMode has to
    // be listed among the expected elements below and durationMin does not.
    options->durationMin = 60000;
    options->durationMode = mode(zor__comparisonMode::IsGreaterThan);
    auto* parameter = soap_new_zor__parameterFilter(ctx);
    parameter->parameterId = text("CustomCP05");
    parameter->parameterMode = mode(zor__comparisonMode::Contains);
    parameter->parameterValue = text("gold");
    options->parameters.push_back(parameter);
    options->resultMaximum = 50;
    options->resultOffset = 100;
    zor__searchConversationsResponse response;
    ASSERT_EQ(soap->searchConversations(options, response), 0);

    BodyChecks body(fake.lastRequest("searchConversations"));
    const std::string searchOptions = body.operation("searchConversations") + "/searchOptions";
    // The listing order here is irrelevant, since the names go into a set and the table supplies
    // the sequence. resultMaximum, resultOffset and durationMin are missing because they are added
    // as always-sent.
    body.children(searchOptions, searchOptionsExpected({"caller", "commentCompareList", "commentMode",
                                                        "direction", "directionMode", "durationMode",
                                                        "parameters", "startTimeMode", "startTimeRange"}));
    body.texts(searchOptions + "/commentCompareList/text()", {"first note", "second note"});
    body.value(searchOptions + "/commentMode", "IsInList");
    // participantFilter has no always-sent elements, so exactly the two fields filled in above
    // must appear, in the filter's own order.
    body.children(searchOptions + "/caller",
                  expectedOrder(participantFilterElements(), {"PBXIDCompare", "PBXIDMode"}));
    body.value(searchOptions + "/caller/PBXIDMode", "BeginsWith");
    body.value(searchOptions + "/direction", "CD_OUTBOUND");
    body.value(searchOptions + "/startTimeRange", "HOURS_12");
    body.value(searchOptions + "/durationMin", "60000");
    body.children(searchOptions + "/parameters", {"parameterId", "parameterMode", "parameterValue"});
    body.value(searchOptions + "/parameters/parameterId", "CustomCP05");
    body.value(searchOptions + "/parameters/parameterMode", "Contains");
    body.value(searchOptions + "/resultOffset", "100");
    body.run();
}

TEST_F(GoldenRequests, ExportTtlAndTranscriptionRequests)
{
    auto soap = session();
    const QString id = QStringLiteral("21479e72-1222-4f7e-afdd-54c9e9106429");

    // withAudio and videoRecordingId stay unset in this first request, and the list of children
    // below expects neither of them.
    Zor::Vyr::ExportConversationRequest audio;
    audio.conversationId = id;
    audio.forceRedownload = true;
    audio.codec = zor__codecType::ALAW;
    audio.forceMono = true;
    audio.exportFormat = zor__exportFormat::MP3;
    zor__exportConversationResponse exported;
    ASSERT_EQ(soap->exportConversation(audio, exported), 0);
    {
        // Must come before the next exportConversation call, because lastRequest() is asked by
        // operation name and the second call uses the same one.
        BodyChecks body(fake.lastRequest("exportConversation"));
        const std::string path = body.operation("exportConversation");
        body.children(path, {"username", "password", "conversationId", "forceRedownload", "codec",
                             "forceMono", "exportFormat"});
        body.value(path + "/codec", "ALAW");
        body.value(path + "/exportFormat", "MP3");
        body.value(path + "/forceRedownload", "true");
        body.run();
    }

    // The copy keeps conversationId and forceMono. forceRedownload is then set to false, yet the
    // expected children still include it: false is sent, not left out.
    Zor::Vyr::ExportConversationRequest video = audio;
    video.forceRedownload = false;
    // Goes out as H264_FLV, the _USCORE again standing for an underscore.
    video.codec = zor__codecType::H264_USCOREFLV;
    video.exportFormat = zor__exportFormat::MP4;
    video.withAudio = true;
    video.videoRecordingId = QStringLiteral("c8bb6550-64a2-457e-b692-df60454b7956");
    ASSERT_EQ(soap->exportConversation(video, exported), 0);
    {
        BodyChecks body(fake.lastRequest("exportConversation"));
        const std::string path = body.operation("exportConversation");
        body.children(path, {"username", "password", "conversationId", "forceRedownload", "codec",
                             "forceMono", "exportFormat", "withAudio", "videoRecordingId"});
        body.value(path + "/codec", "H264_FLV");
        body.value(path + "/videoRecordingId", "c8bb6550-64a2-457e-b692-df60454b7956");
        body.run();
    }

    zor__setTTLforConversationResponse ttl;
    // The value does not fit in 32 bits, so a narrowing on the way to the wire would change the
    // digits compared below.
    ASSERT_EQ(soap->setTTLforConversation(id, 1893456000123LL, ttl), 0);
    {
        BodyChecks body(fake.lastRequest("setTTLforConversation"));
        const std::string path = body.operation("setTTLforConversation");
        body.children(path, {"username", "password", "conversationId", "TTL"});
        body.value(path + "/TTL", "1893456000123");
        body.run();
    }

    zor__exportTranscriptionsResponse transcription;
    ASSERT_EQ(soap->exportTranscriptions(id, transcription), 0);
    {
        BodyChecks body(fake.lastRequest("exportTranscriptions"));
        // The inner operation() call queues its own two checks before children() adds the third,
        // so all of them are covered by the single run().
        body.children(body.operation("exportTranscriptions"), {"username", "password", "conversationId"});
        body.run();
    }

    zor__getUserConfigurationResponse user;
    ASSERT_EQ(soap->getUserConfiguration(user), 0);
    BodyChecks body(fake.lastRequest("getUserConfiguration"));
    body.children(body.operation("getUserConfiguration"), {"username", "password"});
    body.run();
}

TEST_F(GoldenRequests, OAuthSendsBothCredentialElementsEmpty)
{
    // Set before the call so that the fake works with the same token text, "tok", that the
    // session's state callback returns.
    ASSERT_TRUE(fake.setScenario(R"({"bearerToken": "tok"})"));
    auto soap = session(settings(), [] { return SoapOAuthState{true, QStringLiteral("tok")}; });
    zor__getUserConfigurationResponse user;
    ASSERT_EQ(soap->getUserConfiguration(user), 0);
    BodyChecks body(fake.lastRequest("getUserConfiguration"));
    const std::string path = body.operation("getUserConfiguration");
    body.children(path, {"username", "password"});
    // The counted username and the list of children prove that the elements exist; the comparisons
    // with an empty string would also hold if they were missing.
    body.value("count(" + path + "/username)", "1");
    body.value(path + "/username", "");
    body.value(path + "/password", "");
    body.run();
}

} // namespace
