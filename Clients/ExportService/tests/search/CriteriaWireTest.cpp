// The job's search criteria on the wire: each field kind and operator against the elements of
// the searchOptions record that the recording system receives, read with XPath from the request
// the fake captured. Expected values are written from the service's contract, not from the code.

#include "WorkerFixture.h"

#include <Zor/Vyr/ModelEnums.h>

using namespace WorkerTest;
using Zor::Vyr::ModelComparisionMode;

namespace
{

// A path below searchOptions ("caller/phoneCompare") as an XPath that ignores namespaces.
std::string option(const std::string& path)
{
    std::string result = "//*[local-name()='searchOptions']";
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        // The last step has no slash after it. Taking the end of the path here puts start one past
        // the size, which ends the loop.
        if (end == std::string::npos)
            end = path.size();
        std::string step = path.substr(start, end - start);
        std::string index;
        if (size_t bracket = step.find('['); bracket != std::string::npos)
        {
            index = step.substr(bracket);
            step = step.substr(0, bracket);
        }
        result += "/*[local-name()='" + step + "']" + index;
        start = end + 1;
    }
    return result;
}

// The text of the element(s) at the path ("a|b" for several).
std::string nodes(const std::string& path)
{
    // The bare path selects the elements themselves. It suits checks on a value, while count()
    // tells an element that is absent from one that is present with a default such as 0.
    return option(path);
}
std::string count(const std::string& path)
{
    return "count(" + option(path) + ")";
}
// Every mode element the request carries, anywhere under searchOptions.
const std::string kModeElements = "count(//*[local-name()='searchOptions']//*[substring(local-name(), "
                                  "string-length(local-name()) - 3) = 'Mode'])";

// Both sides are text, so counts and numbers are written as strings too, for example "0" for an
// element that must not be there.
struct Check
{
    std::string expression;
    std::string expected;
};

// One job configuration and what its request must contain. The name becomes part of the test's
// name, so it has to be unique in the table and may hold only letters, digits and underscores. The
// criteria may be empty, and the checks cover only the elements that matter to the row.
struct WireCase
{
    const char* name;
    std::vector<Criterion> criteria;
    std::vector<Check> checks;
};

// Plain int copies of the enumeration values, because a criterion carries its mode as an int. They
// also keep the table rows short.
constexpr int IsEqual = ModelComparisionMode::IsEqual;
constexpr int IsNotEqual = ModelComparisionMode::IsNotEqual;
constexpr int IsGreaterOrEqual = ModelComparisionMode::IsGreaterOrEqual;
constexpr int IsGreaterThan = ModelComparisionMode::IsGreaterThan;
constexpr int IsLesserOrEqual = ModelComparisionMode::IsLesserOrEqual;
constexpr int IsLesserThan = ModelComparisionMode::IsLesserThan;
constexpr int IsInList = ModelComparisionMode::IsInList;
constexpr int IsNotInList = ModelComparisionMode::IsNotInList;
// Shorter than the name on the wire: the mode element still reads LiesBetweenMinAndMax.
constexpr int Between = ModelComparisionMode::LiesBetweenMinAndMax;
constexpr int BeginsWith = ModelComparisionMode::BeginsWith;
constexpr int EndsWith = ModelComparisionMode::EndsWith;
constexpr int Contains = ModelComparisionMode::Contains;
constexpr int DayRanges = ModelComparisionMode::DayRanges;

// Builds a criterion with the mode both as a number and as its key text, so the two cannot
// disagree. Several values are given in one text, separated by commas. The values are read as
// UTF-8 because one row sends umlauts; field names are plain ASCII.
Criterion c(const char* field, int mode, const char* values)
{
    return Criterion{QString::fromLatin1(field), mode,
                     Zor::Vyr::enumKey<ModelComparisionMode::ComparisionModes>(mode),
                     QString::fromUtf8(values)};
}

// The table is a local static, so it is built on the first call and does not depend on the order
// in which globals of other source files are set up. Later calls return the same object.
const std::vector<WireCase>& wireCases()
{
    // Rows that look alike can differ in what is left out. Between with a single value drops the
    // criterion, mode included, whereas a count with a list mode still sends its mode and leaves
    // the value at 0. Durations are multiplied by 1000: 30 becomes 30000. For Duration, 9999999
    // seconds would be 9999999000 ms, beyond a signed 32-bit number, and is held at 2147483647,
    // while ConnectedDuration sends 3000000000 in full.
    static const std::vector<WireCase> cases = {
        // ---- text: the first value, or every value for the list modes ----
        {"TextIsEqual",
         {c("Comment", IsEqual, "hello")},
         {{nodes("commentCompare"), "hello"},
          {nodes("commentMode"), "IsEqual"},
          {count("commentCompareList"), "0"}}},
        {"TextInListSendsEveryValueAndNoCompare",
         {c("Comment", IsInList, "a,b")},
         {{nodes("commentCompareList"), "a|b"},
          {nodes("commentMode"), "IsInList"},
          {count("commentCompare"), "0"}}},
        {"TextNotInList",
         {c("TransactionID", IsNotInList, "t1,t2,t3")},
         {{nodes("transactionIdCompareList"), "t1|t2|t3"}, {nodes("transactionIdMode"), "IsNotInList"}}},
        {"TextUtf8",
         {c("Comment", IsEqual, "Müller & Söhne <GmbH>")},
         {{nodes("commentCompare"), "Müller & Söhne <GmbH>"}}},
        {"ConversationIdIsItemId",
         {c("ConversationID", BeginsWith, "abc")},
         {{nodes("itemIDCompare"), "abc"}, {nodes("itemIDMode"), "BeginsWith"}}},
        {"CustomerId",
         {c("CustomerID", Contains, "C-1")},
         {{nodes("customerIdCompare"), "C-1"}, {nodes("customerIdMode"), "Contains"}}},
        {"Litigation",
         {c("Litigation", EndsWith, "hold")},
         {{nodes("litigationCompare"), "hold"}, {nodes("litigationMode"), "EndsWith"}}},
        {"ConsultationRequest",
         {c("ConsultationRequestConversationID", IsNotEqual, "x")},
         {{nodes("consultationRequestConversationIdCompare"), "x"},
          {nodes("consultationRequestConversationIdMode"), "IsNotEqual"}}},

        // ---- enumerations: the first value as a number ----
        {"ConversationType",
         {c("ConversationType", IsEqual, "4")},
         {{nodes("conversationType"), "CT_CHAT"}, {nodes("conversationTypeMode"), "IsEqual"}}},
        {"Direction",
         {c("ConversationDirection", IsNotEqual, "1")},
         {{nodes("direction"), "CD_OUTBOUND"}, {nodes("directionMode"), "IsNotEqual"}}},
        {"DirectionNoNumberIsZero",
         {c("ConversationDirection", IsEqual, "inbound")},
         {{nodes("direction"), "CD_INBOUND"}}},

        // ---- the archived flag ----
        {"ArchivedTrue",
         {c("Archived", IsEqual, "true")},
         {{nodes("archivedCompare"), "true"}, {nodes("archivedMode"), "IsEqual"}}},
        {"ArchivedFalseAnyCase", {c("Archived", IsEqual, "FALSE")}, {{nodes("archivedCompare"), "false"}}},
        {"ArchivedZero",
         {c("Archived", IsNotEqual, "0")},
         {{nodes("archivedCompare"), "false"}, {nodes("archivedMode"), "IsNotEqual"}}},
        {"ArchivedOtherText", {c("Archived", IsEqual, "yes")}, {{nodes("archivedCompare"), "true"}}},

        // ---- times: only equality, between and day ranges ----
        {"StartTimeIsEqual",
         {c("StartTime", IsEqual, "1700000000000")},
         {{nodes("startTimeCompare"), "1700000000000"}, {nodes("startTimeMode"), "IsEqual"}}},
        {"EndTimeIsNotEqual",
         {c("EndTime", IsNotEqual, "5")},
         {{nodes("endTimeCompare"), "5"}, {nodes("endTimeMode"), "IsNotEqual"}}},
        {"CreatedBetween",
         {c("Created", Between, "10,20")},
         {{nodes("creationDateMin"), "10"},
          {nodes("creationDateMax"), "20"},
          {nodes("creationDateMode"), "LiesBetweenMinAndMax"}}},
        {"LastUpdatedDayRange",
         {c("LastUpdated", DayRanges, "3")},
         {{nodes("lastUpdatedRange"), Zor::Vyr::enumKey<Zor::Vyr::ModelDayRange::DayRanges>(3).toStdString()},
          {nodes("lastUpdatedMode"), "DayRanges"}}},
        {"DeleteTimeOtherModeSetsNothing",
         {c("DeleteTime", IsGreaterThan, "5")},
         {{count("deleteTimeMode"), "0"}, {nodes("deleteTimeCompare"), "0"}, {nodes("deleteTimeMin"), "0"}}},
        {"TimeBetweenWithOneValueIsSkipped",
         {c("StartTime", Between, "7")},
         {{count("startTimeMode"), "0"}, {nodes("startTimeMin"), "0"}, {nodes("startTimeMax"), "0"}}},

        // ---- counts: the mode always, the value by the mode ----
        {"CountIsEqual",
         {c("HoldCount", IsEqual, "3")},
         {{nodes("holdCountCompare"), "3"}, {nodes("holdCountMode"), "IsEqual"}}},
        {"CountIsNotEqual", {c("RingingCount", IsNotEqual, "2")}, {{nodes("ringingCountCompare"), "2"}}},
        {"CountGreaterOrEqualIsMin",
         {c("ConnectedCount", IsGreaterOrEqual, "4")},
         {{nodes("connectedCountMin"), "4"}, {nodes("connectedCountCompare"), "0"}}},
        {"CountGreaterThanIsMin", {c("SilenceCount", IsGreaterThan, "8")}, {{nodes("silenceCountMin"), "8"}}},
        {"CountLesserOrEqualIsMax",
         {c("PacketLossCount", IsLesserOrEqual, "5")},
         {{nodes("packetLossCountMax"), "5"}}},
        {"CountLesserThanIsMax",
         {c("DecryptionErrorCount", IsLesserThan, "6")},
         {{nodes("decryptionErrorCountMax"), "6"}}},
        {"CountBetween",
         {c("StreamMissingCount", Between, "1,9")},
         {{nodes("streamMissingCountMin"), "1"},
          {nodes("streamMissingCountMax"), "9"},
          {nodes("streamMissingCountMode"), "LiesBetweenMinAndMax"}}},
        {"CountNoNumberIsZero",
         {c("ConnectedConsultationCount", IsEqual, "abc")},
         {{nodes("connectedConsultationCountCompare"), "0"},
          {nodes("connectedConsultationCountMode"), "IsEqual"}}},
        {"CountBetweenWithOneValueIsSkipped",
         {c("FailedConsultationCount", Between, "4")},
         {{count("failedConsultationCountMode"), "0"}, {nodes("failedConsultationCountMin"), "0"}}},
        {"CountInListSetsOnlyTheMode",
         {c("HoldCount", IsInList, "1,2")},
         {{nodes("holdCountMode"), "IsInList"},
          {count("holdCountCompareList"), "0"},
          {nodes("holdCountCompare"), "0"}}},

        // ---- durations: seconds in the file, milliseconds on the wire ----
        {"DurationIsEqual",
         {c("Duration", IsEqual, "30")},
         {{nodes("durationCompare"), "30000"}, {nodes("durationMode"), "IsEqual"}}},
        {"DurationIntFamilyClamps",
         {c("Duration", IsEqual, "9999999")},
         {{nodes("durationCompare"), "2147483647"}}},
        {"LongDurationBeyond32Bits",
         {c("ConnectedDuration", IsEqual, "3000000")},
         {{nodes("connectedDurationCompare"), "3000000000"}}},
        {"DurationGreaterOrEqualIsMin",
         {c("RingingDuration", IsGreaterOrEqual, "2")},
         {{nodes("ringingDurationMin"), "2000"}}},
        {"DurationGreaterThanIsMin",
         {c("SilenceDuration", IsGreaterThan, "1")},
         {{nodes("silenceDurationMin"), "1000"}}},
        {"DurationLesserThanIsMax",
         {c("HoldDuration", IsLesserThan, "5")},
         {{nodes("holdDurationMax"), "5000"}}},
        {"DurationLesserOrEqualIsMax",
         {c("PacketLossDuration", IsLesserOrEqual, "2")},
         {{nodes("packetLossDurationMax"), "2000"}}},
        {"DecryptionErrorDuration",
         {c("DecryptionErrorDuration", IsEqual, "3")},
         {{nodes("decryptionErrorDurationCompare"), "3000"}}},
        {"StreamMissingDuration",
         {c("StreamMissingDuration", IsEqual, "4")},
         {{nodes("streamMissingDurationCompare"), "4000"}}},
        {"DurationIsNotEqualSetsOnlyTheMode",
         {c("Duration", IsNotEqual, "5")},
         {{nodes("durationMode"), "IsNotEqual"}, {nodes("durationCompare"), "0"}}},

        // ---- participants: one filter per role, the field by the text rule ----
        {"CallerPhone",
         {c("CallerPhone", BeginsWith, "+49")},
         {{nodes("caller/phoneCompare"), "+49"},
          {nodes("caller/phoneMode"), "BeginsWith"},
          {count("called"), "0"}}},
        {"ViewerAgentIdIsPbxId",
         {c("ViewerPBXAgentID", IsEqual, "A1")},
         {{nodes("viewer/PBXIDCompare"), "A1"}}},
        {"CalledFirstName",
         {c("CalledFirstName", IsEqual, "Anna")},
         {{nodes("called/firstNameCompare"), "Anna"}}},
        {"CalledPbxId", {c("CalledPBXID", IsEqual, "P9")}, {{nodes("called/PBXIDCompare"), "P9"}}},
        {"FirstLastName",
         {c("FirstLastName", IsEqual, "Ferrow")},
         {{nodes("first/lastNameCompare"), "Ferrow"}}},
        {"ViewerPNumberInList",
         {c("ViewerPNumber", IsInList, "1,2")},
         {{nodes("viewer/PNumberCompareList"), "1|2"}, {count("viewer/PNumberCompare"), "0"}}},
        {"OneFilterPerRole",
         {c("CallerPhone", IsEqual, "100"), c("CallerLastName", IsEqual, "Agent")},
         {{count("caller"), "1"},
          {nodes("caller/phoneCompare"), "100"},
          {nodes("caller/lastNameCompare"), "Agent"}}},
        {"PbxIdWinsOverAgentIdInKeyOrder",
         {c("ViewerPBXAgentID", IsEqual, "agent"), c("ViewerPBXID", IsEqual, "pbx")},
         {{nodes("viewer/PBXIDCompare"), "pbx"}}},

        // ---- custom parameters: one filter each, in key order ----
        {"CustomContains",
         {c("CustomCP05", Contains, "v")},
         {{nodes("parameters/parameterId"), "CustomCP05"},
          {nodes("parameters/parameterMode"), "Contains"},
          {nodes("parameters/parameterValue"), "v"},
          {count("parameters/parameterValues"), "0"}}},
        {"CustomInListAndOrder",
         {c("CustomCP30", IsEqual, "z"), c("CustomCP01", IsInList, "a,b")},
         {{count("parameters"), "2"},
          {nodes("parameters[1]/parameterId"), "CustomCP01"},
          {nodes("parameters[1]/parameterValues"), "a|b"},
          {count("parameters[1]/parameterValue"), "0"},
          {nodes("parameters[2]/parameterId"), "CustomCP30"},
          {nodes("parameters[2]/parameterValue"), "z"}}},

        // ---- fields without an element, unknown fields, no criteria ----
        {"FieldsWithoutElement",
         {c("DTMFSequence", IsEqual, "1"), c("ViewerPBXName", IsEqual, "x"), c("Participants", IsEqual, "p"),
          c("ParticipantViewID", IsEqual, "v"), c("DataStart", IsEqual, "1"),
          c("RequestedConsultationCount", IsEqual, "1")},
         {{kModeElements, "0"}, {count("viewer"), "0"}, {count("parameters"), "0"}}},
        {"UnknownFieldIsSkipped", {c("Bogus", IsEqual, "1")}, {{kModeElements, "0"}}},
        {"NoCriteria",
         {},
         {{kModeElements, "0"},
          {count("parameters"), "0"},
          {nodes("archivedCompare"), "false"},
          {nodes("searchAll"), "false"},
          {nodes("holdCountCompare"), "0"},
          {nodes("startTimeMax"), "0"},
          {count("commentCompare"), "0"}}},
    };
    return cases;
}

// Adds the table row as a test parameter to the ordinary worker fixture, so each row gets a fresh
// fixture and fails on its own.
class CriteriaWire : public WorkerFixture, public ::testing::WithParamInterface<WireCase>
{
};

// Follows one row through the whole path: its criteria are written to the job's configuration, a
// worker reads them and runs a count, and the request body that the fake recording system kept is
// queried with the row's expressions.
TEST_P(CriteriaWire, RequestElements)
{
    const WireCase& wireCase = GetParam();
    JobSetup setup;
    setup.criteria = wireCase.criteria;
    writeConfig(setup);
    // Counting is enough for these checks, since it sends a single searchConversations request
    // that carries the criteria.
    auto worker = makeWorker(Zor::Vyr::ZorWebService::CountMode, 50);
    ASSERT_TRUE(runToEnd(*worker));
    const auto requests = requestsOf("searchConversations");
    // Stops here if the number of requests is wrong, because front() below needs one. The fake's
    // own error output is added to explain a failure.
    ASSERT_EQ(requests.size(), 1u) << fake().stderrText();

    // All expressions go into one xpath() call. The answers are matched to the checks by position,
    // so both lists must keep the same order.
    std::vector<std::string> expressions;
    for (const Check& check : wireCase.checks)
        expressions.push_back(check.expression);
    const std::vector<std::string> results = xpath(requests.front().bodyFile, expressions);
    for (size_t i = 0; i < wireCase.checks.size(); ++i)
        EXPECT_EQ(results[i], wireCase.checks[i].expected) << wireCase.checks[i].expression << "\n"
                                                           << requests.front().body;
}

// The third argument turns the row's name into the suffix of the test's name, so a single row can
// be picked with a test filter instead of by its index.
INSTANTIATE_TEST_SUITE_P(Table, CriteriaWire, ::testing::ValuesIn(wireCases()),
                         [](const ::testing::TestParamInfo<WireCase>& info)
                         { return std::string(info.param.name); });

// For tests that set up their own job and have no table row; on CriteriaWire they would lack a
// parameter.
class SearchRequest : public WorkerFixture
{
};

// Runs a count and then a page fetch from the same configuration and compares the paging fields of
// the two requests.
TEST_F(SearchRequest, CountAndPageRequestsCarryTheirPaging)
{
    writeConfig(JobSetup{});
    {
        // The block ends the first worker's life before the second is made, so the requests arrive
        // in a known order and can be told apart by index.
        auto worker = makeWorker(Zor::Vyr::ZorWebService::CountMode, 25, 0);
        ASSERT_TRUE(runToEnd(*worker));
    }
    {
        // Here the numbers do reach the wire: 2 as the maximum and 3 as the offset.
        auto worker = makeWorker(Zor::Vyr::ZorWebService::PageMode, 2, 3);
        ASSERT_TRUE(runToEnd(*worker));
    }
    const auto requests = requestsOf("searchConversations");
    // Guards the two index accesses below.
    ASSERT_EQ(requests.size(), 2u);
    // A count sends 0 as its maximum although the worker was given 25, since only the number of
    // hits is wanted. The extra parentheses around the expected vector are needed because the
    // macro would otherwise split it at the commas between the braces.
    EXPECT_EQ(
        xpath(requests[0].bodyFile, {nodes("onlyGetCount"), nodes("resultMaximum"), nodes("resultOffset")}),
        (std::vector<std::string>{"true", "0", "0"}));
    EXPECT_EQ(
        xpath(requests[1].bodyFile, {nodes("onlyGetCount"), nodes("resultMaximum"), nodes("resultOffset")}),
        (std::vector<std::string>{"false", "2", "3"}));
}

TEST_F(SearchRequest, EveryKnownCriterionIsLoggedAndBetweenWithOneValueWarns)
{
    // Must exist before the worker runs, or the lines written while the criteria are read would be
    // missed.
    FerrowTest::LogCapture log;
    JobSetup setup;
    // One criterion of each kind: a known field that has no element in the request, a known field
    // with too few values for its mode, and an unknown field.
    setup.criteria = {c("DTMFSequence", IsEqual, "1"), c("HoldCount", Between, "4"),
                      c("Bogus", IsEqual, "1")};
    writeConfig(setup);
    auto worker = makeWorker(Zor::Vyr::ZorWebService::CountMode, 50);
    ASSERT_TRUE(runToEnd(*worker));
    // The log line appears although DTMFSequence puts nothing into the request, so this line alone
    // does not prove that a criterion narrows the search.
    EXPECT_EQ(log.linesWith(QStringLiteral("Added SearchCriterion for SeachField: DTMFSequence with "
                                           "ComparisonMode: IsEqual CompareValues: 1"))
                  .size(),
              1);
    // Logged as added in spite of the missing second value; the warning checked next is what tells
    // the reader of the log that something is wrong with it.
    EXPECT_EQ(log.linesWith(QStringLiteral("Added SearchCriterion for SeachField: HoldCount")).size(), 1);
    EXPECT_EQ(log.linesWith(QStringLiteral("HoldCount with LiesBetweenMinAndMax needs two values")).size(),
              1);
    // An unknown field leaves no trace in the log, neither as added nor as a warning.
    EXPECT_TRUE(log.linesWith(QStringLiteral("Bogus")).isEmpty());
    // The search itself went out.
    EXPECT_EQ(m_recorder.counts, std::vector<int>{5});
}

} // namespace
