// The requests on the wire, checked with XPath (python3 lxml) against the service's contract as
// written down here, element by element: names, qualification, order, and which optional
// elements are left out. The fake reads our own WSDL, so it could not notice a wrong name itself.
#include "SoapFixture.h"

#include <set>
#include <sstream>

namespace
{

namespace fs = std::filesystem;
using Zor::Vyr::SoapOAuthState;
using ZorTest::CapturedRequest;

const char* const kServiceNamespace = "http://zor.vyr/webservice/";
const char* const kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

// What a row of the searchOptions table stands for.
enum class Kind
{
    Single,       // one optional element
    Always,       // one element sent even when 0 or false
    List,         // repeated element
    TextFamily,   // XCompare, XCompareList, XMode
    NumberFamily, // XCompare (always), XCompareList, XMax (always), XMin (always), XMode
    TimeFamily    // a number family followed by XRange
};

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

struct Element
{
    std::string name;
    bool always;
};

std::vector<Element> searchOptionsElements()
{
    std::vector<Element> out;
    for (const Row& row : kSearchOptions)
    {
        std::string x = row.name;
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
            out.insert(out.end(), {{x + "Compare", true},
                                   {x + "CompareList", false},
                                   {x + "Max", true},
                                   {x + "Min", true},
                                   {x + "Mode", false}});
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
    std::vector<std::string> out;
    for (const std::string& name : order)
        if (present.count(name))
            out.push_back(name);
    return out;
}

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

class GoldenRequests : public ZorTest::SoapFixture
{
protected:
    // The result items of an XPath expression on the request's body.
    std::vector<std::string> xpath(const CapturedRequest& request, const std::string& expression)
    {
        std::string output;
        int status = ZorTest::runProgram(
            {ZorTest::systemPython(),
             (fs::path(ZOR_SOURCE_DIR) / "Clients/ExportService/tests/soap/xpath_query.py").string(),
             request.bodyFile.string(), expression},
            output);
        EXPECT_EQ(status, 0) << "python3 with lxml is needed (scripts/bootstrap.sh installs python3-lxml): "
                             << output;
        std::vector<std::string> items;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            items.push_back(line);
        return items;
    }

    std::string value(const CapturedRequest& request, const std::string& expression)
    {
        auto items = xpath(request, "string(" + expression + ")");
        return items.empty() ? std::string() : items[0];
    }

    // Children of the operation's element, consecutive repetitions (lists) folded into one.
    std::vector<std::string> children(const CapturedRequest& request, const std::string& path)
    {
        std::vector<std::string> names;
        for (const std::string& name : xpath(request, path + "/*"))
            if (names.empty() || names.back() != name)
                names.push_back(name);
        return names;
    }

    // The request's operation element, checked to be the only child of the SOAP 1.1 body,
    // qualified with the service namespace.
    std::string operationPath(const CapturedRequest& request, const std::string& operation)
    {
        EXPECT_EQ(xpath(request, "/*/*[local-name()='Body']/*"),
                  std::vector<std::string>{"{" + std::string(kServiceNamespace) + "}" + operation});
        EXPECT_EQ(value(request, "namespace-uri(/*)"), kEnvelopeNamespace);
        return "/*/*[local-name()='Body']/*[local-name()='" + operation + "']";
    }
};

TEST_F(GoldenRequests, EnvelopeDeclaresThePrefixesAndTheActionNamesTheOperation)
{
    auto soap = session();
    zor__testWebServiceResponse response;
    ASSERT_EQ(soap->testWebService(response), 0);
    CapturedRequest request = fake.lastRequest("testWebService");
    std::vector<std::string> declared = xpath(request, "/*/namespace::*");
    for (const std::string& expected :
         {std::string("SOAP-ENV=") + kEnvelopeNamespace,
          std::string("SOAP-ENC=http://schemas.xmlsoap.org/soap/encoding/"),
          std::string("xsi=http://www.w3.org/2001/XMLSchema-instance"),
          std::string("xsd=http://www.w3.org/2001/XMLSchema"), std::string("zor=") + kServiceNamespace})
        EXPECT_NE(std::find(declared.begin(), declared.end(), expected), declared.end()) << expected;
    EXPECT_EQ(request.headers["soapaction"],
              std::string("\"") + kServiceNamespace + "ZorWebService/testWebServiceRequest\"");
    EXPECT_NE(request.headers["content-type"].find("text/xml"), std::string::npos);
    std::string path = operationPath(request, "testWebService");
    EXPECT_EQ(children(request, path), (std::vector<std::string>{"username", "password"}));
    EXPECT_EQ(value(request, path + "/username"), "alice");
}

TEST_F(GoldenRequests, CountSearchCarriesOnlyTheAlwaysElements)
{
    auto soap = session();
    zor__searchOptions* options = soap->newSearchOptions();
    options->onlyGetCount = true;
    options->resultMaximum = 0;
    zor__searchConversationsResponse response;
    ASSERT_EQ(soap->searchConversations(options, response), 0);

    CapturedRequest request = fake.lastRequest("searchConversations");
    std::string path = operationPath(request, "searchConversations");
    EXPECT_EQ(children(request, path), (std::vector<std::string>{"username", "password", "searchOptions"}));
    std::string searchOptions = path + "/searchOptions";
    // Unqualified below the operation element.
    EXPECT_EQ(value(request, "count(" + path + "//*[namespace-uri() != ''])"), "0");
    EXPECT_EQ(children(request, searchOptions), searchOptionsExpected({}));
    EXPECT_EQ(value(request, searchOptions + "/onlyGetCount"), "true");
    EXPECT_EQ(value(request, searchOptions + "/resultMaximum"), "0");
    EXPECT_EQ(value(request, searchOptions + "/searchAll"), "false");
    EXPECT_EQ(value(request, searchOptions + "/archivedCompare"), "false");
    EXPECT_EQ(value(request, searchOptions + "/durationMin"), "0");
    EXPECT_EQ(value(request, searchOptions + "/startTimeMax"), "0");
}

TEST_F(GoldenRequests, LookupOfOneConversation)
{
    auto soap = session();
    zor__searchOptions* options = soap->newSearchOptions();
    options->itemIDCompare = soap_new_std__string(soap->context());
    *options->itemIDCompare = "21479e72-1222-4f7e-afdd-54c9e9106429";
    options->itemIDMode = soap_new_zor__comparisonMode(soap->context());
    *options->itemIDMode = zor__comparisonMode::IsEqual;
    options->resultMaximum = 1;
    zor__searchConversationsResponse response;
    ASSERT_EQ(soap->searchConversations(options, response), 0);

    CapturedRequest request = fake.lastRequest("searchConversations");
    std::string searchOptions = operationPath(request, "searchConversations") + "/searchOptions";
    EXPECT_EQ(children(request, searchOptions), searchOptionsExpected({"itemIDCompare", "itemIDMode"}));
    EXPECT_EQ(value(request, searchOptions + "/itemIDCompare"), "21479e72-1222-4f7e-afdd-54c9e9106429");
    EXPECT_EQ(value(request, searchOptions + "/itemIDMode"), "IsEqual");
    EXPECT_EQ(value(request, searchOptions + "/onlyGetCount"), "false");
    EXPECT_EQ(value(request, searchOptions + "/resultMaximum"), "1");
}

TEST_F(GoldenRequests, CriteriaFamiliesFiltersAndParameters)
{
    auto soap = session();
    struct soap* ctx = soap->context();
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
    options->commentCompareList = {"first note", "second note"};
    options->commentMode = mode(zor__comparisonMode::IsInList);
    options->caller = soap_new_zor__participantFilter(ctx);
    options->caller->PBXIDCompare = text("PBX1");
    options->caller->PBXIDMode = mode(zor__comparisonMode::BeginsWith);
    options->direction = soap_new_zor__conversationDirection(ctx);
    *options->direction = zor__conversationDirection::CD_USCOREOUTBOUND;
    options->directionMode = mode(zor__comparisonMode::IsEqual);
    options->startTimeMode = mode(zor__comparisonMode::DayRanges);
    options->startTimeRange = soap_new_zor__dayRange(ctx);
    *options->startTimeRange = zor__dayRange::HOURS_USCORE12;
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

    CapturedRequest request = fake.lastRequest("searchConversations");
    std::string searchOptions = operationPath(request, "searchConversations") + "/searchOptions";
    EXPECT_EQ(
        children(request, searchOptions),
        searchOptionsExpected({"caller", "commentCompareList", "commentMode", "direction", "directionMode",
                               "durationMode", "parameters", "startTimeMode", "startTimeRange"}));
    EXPECT_EQ(xpath(request, searchOptions + "/commentCompareList/text()"),
              (std::vector<std::string>{"first note", "second note"}));
    EXPECT_EQ(value(request, searchOptions + "/commentMode"), "IsInList");
    EXPECT_EQ(children(request, searchOptions + "/caller"),
              expectedOrder(participantFilterElements(), {"PBXIDCompare", "PBXIDMode"}));
    EXPECT_EQ(value(request, searchOptions + "/caller/PBXIDMode"), "BeginsWith");
    EXPECT_EQ(value(request, searchOptions + "/direction"), "CD_OUTBOUND");
    EXPECT_EQ(value(request, searchOptions + "/startTimeRange"), "HOURS_12");
    EXPECT_EQ(value(request, searchOptions + "/durationMin"), "60000");
    EXPECT_EQ(children(request, searchOptions + "/parameters"),
              (std::vector<std::string>{"parameterId", "parameterMode", "parameterValue"}));
    EXPECT_EQ(value(request, searchOptions + "/parameters/parameterId"), "CustomCP05");
    EXPECT_EQ(value(request, searchOptions + "/parameters/parameterMode"), "Contains");
    EXPECT_EQ(value(request, searchOptions + "/resultOffset"), "100");
}

TEST_F(GoldenRequests, ExportTtlAndTranscriptionRequests)
{
    auto soap = session();
    const QString id = QStringLiteral("21479e72-1222-4f7e-afdd-54c9e9106429");

    Zor::Vyr::ExportConversationRequest audio;
    audio.conversationId = id;
    audio.forceRedownload = true;
    audio.codec = zor__codecType::ALAW;
    audio.forceMono = true;
    audio.exportFormat = zor__exportFormat::MP3;
    zor__exportConversationResponse exported;
    ASSERT_EQ(soap->exportConversation(audio, exported), 0);
    CapturedRequest request = fake.lastRequest("exportConversation");
    std::string path = operationPath(request, "exportConversation");
    EXPECT_EQ(children(request, path),
              (std::vector<std::string>{"username", "password", "conversationId", "forceRedownload", "codec",
                                        "forceMono", "exportFormat"}));
    EXPECT_EQ(value(request, path + "/codec"), "ALAW");
    EXPECT_EQ(value(request, path + "/exportFormat"), "MP3");
    EXPECT_EQ(value(request, path + "/forceRedownload"), "true");

    Zor::Vyr::ExportConversationRequest video = audio;
    video.forceRedownload = false;
    video.codec = zor__codecType::H264_USCOREFLV;
    video.exportFormat = zor__exportFormat::MP4;
    video.withAudio = true;
    video.videoRecordingId = QStringLiteral("c8bb6550-64a2-457e-b692-df60454b7956");
    ASSERT_EQ(soap->exportConversation(video, exported), 0);
    request = fake.lastRequest("exportConversation");
    EXPECT_EQ(children(request, path),
              (std::vector<std::string>{"username", "password", "conversationId", "forceRedownload", "codec",
                                        "forceMono", "exportFormat", "withAudio", "videoRecordingId"}));
    EXPECT_EQ(value(request, path + "/codec"), "H264_FLV");
    EXPECT_EQ(value(request, path + "/videoRecordingId"), "c8bb6550-64a2-457e-b692-df60454b7956");

    zor__setTTLforConversationResponse ttl;
    ASSERT_EQ(soap->setTTLforConversation(id, 1893456000123LL, ttl), 0);
    request = fake.lastRequest("setTTLforConversation");
    path = operationPath(request, "setTTLforConversation");
    EXPECT_EQ(children(request, path),
              (std::vector<std::string>{"username", "password", "conversationId", "TTL"}));
    EXPECT_EQ(value(request, path + "/TTL"), "1893456000123");

    zor__exportTranscriptionsResponse transcription;
    ASSERT_EQ(soap->exportTranscriptions(id, transcription), 0);
    request = fake.lastRequest("exportTranscriptions");
    path = operationPath(request, "exportTranscriptions");
    EXPECT_EQ(children(request, path), (std::vector<std::string>{"username", "password", "conversationId"}));

    zor__getUserConfigurationResponse user;
    ASSERT_EQ(soap->getUserConfiguration(user), 0);
    request = fake.lastRequest("getUserConfiguration");
    path = operationPath(request, "getUserConfiguration");
    EXPECT_EQ(children(request, path), (std::vector<std::string>{"username", "password"}));
}

TEST_F(GoldenRequests, OAuthSendsBothCredentialElementsEmpty)
{
    ASSERT_TRUE(fake.setScenario(R"({"bearerToken": "tok"})"));
    auto soap = session(settings(), [] { return SoapOAuthState{true, QStringLiteral("tok")}; });
    zor__getUserConfigurationResponse user;
    ASSERT_EQ(soap->getUserConfiguration(user), 0);
    CapturedRequest request = fake.lastRequest("getUserConfiguration");
    std::string path = operationPath(request, "getUserConfiguration");
    EXPECT_EQ(children(request, path), (std::vector<std::string>{"username", "password"}));
    EXPECT_EQ(value(request, "count(" + path + "/username)"), "1");
    EXPECT_EQ(value(request, path + "/username"), "");
    EXPECT_EQ(value(request, path + "/password"), "");
}

} // namespace
