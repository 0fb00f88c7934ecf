/*
 * Turns a job's configured search criteria into the elements of a SOAP search request.
 * fillSearchCriteria walks the configured map, resolves each key to a field number, logs it and
 * passes it to applyCriterion, which asks one group of fields after another until one of them
 * claims the field. A group picks the request elements as a family of member pointers, built by
 * the ZOR_ macros, and CriteriaBuilder writes the mode and the converted values through them.
 * Elements that the request holds by pointer are allocated in the SOAP context, which owns them,
 * so nothing here deletes them.
 */
#include "worker/SearchCriteria.h"

#include "soap/SoapSession.h"

#include <Zor/Vyr/ModelEnums.h>

#include <algorithm>
#include <limits>
#include <type_traits>

namespace Zor::Vyr
{

namespace
{

// A text family of a record (XCompare, XCompareList, XMode).
template <typename Record>
struct TextFamily
{
    // These are pointers to members, not to data: they name where the elements sit in a Record,
    // and `record->*family.compare` reaches them in a given record. That lets one text() write the
    // phone of the caller as well as that of the viewer.
    std::string* Record::*compare;
    std::vector<std::string> Record::*list;
    zor__comparisonMode* Record::*mode;
};

// A number family (XCompare, XCompareList, XMax, XMin, XMode) of int or long values.
template <typename Value>
struct NumberFamily
{
    // The three values sit in the request by value and are simply assigned, whereas the mode is a
    // pointer and needs an object from newMode().
    Value zor__searchOptions::*compare;
    Value zor__searchOptions::*max;
    Value zor__searchOptions::*min;
    zor__comparisonMode* zor__searchOptions::*mode;
};

// A time family: a long family with XRange.
struct TimeFamily
{
    // A time reuses the number family for equal and between; range is a separate pointer that
    // time() sets for DayRanges alone.
    NumberFamily<LONG64> number;
    zor__dayRange* zor__searchOptions::*range;
};

// The element name is pasted together: ZOR_TEXT(zor__searchOptions, comment) yields the pointers
// to commentCompare, commentCompareList and commentMode. A name that lacks one of the three does
// not compile. The order here must follow the member order of TextFamily.
#define ZOR_TEXT(Record, X)                                                                                  \
    TextFamily<Record>                                                                                       \
    {                                                                                                        \
        &Record::X##Compare, &Record::X##CompareList, &Record::X##Mode                                       \
    }
// Max comes before Min, as in NumberFamily. Both have the same type, so swapping them in only one
// of the two places would still compile and would exchange the limits of a search.
#define ZOR_NUMBER(Value, X)                                                                                 \
    NumberFamily<Value>                                                                                      \
    {                                                                                                        \
        &zor__searchOptions::X##Compare, &zor__searchOptions::X##Max, &zor__searchOptions::X##Min,           \
            &zor__searchOptions::X##Mode                                                                     \
    }
// ZOR_TIME(startTime) expands to the LONG64 family of startTimeCompare, startTimeMax, startTimeMin
// and startTimeMode, followed by startTimeRange.
#define ZOR_TIME(X)                                                                                          \
    TimeFamily                                                                                               \
    {                                                                                                        \
        ZOR_NUMBER(LONG64, X), &zor__searchOptions::X##Range                                                 \
    }

// Numbers of the configuration: decimal text, 0 when it is no number.
qint64 longValue(const QStringList& values, int index)
{
    // A missing index gives 0 as well, so " 42 " gives 42 while "4x" and an absent value both give
    // 0. A caller cannot tell these from a configured 0, which is why fillSearchCriteria checks
    // the number of values beforehand where a second one is read.
    return index < values.size() ? values.at(index).trimmed().toLongLong() : 0;
}

int intValue(const QStringList& values, int index)
{
    // Text beyond the int range also gives 0 and is not clamped: toInt() rejects "3000000000" as a
    // whole.
    return index < values.size() ? values.at(index).trimmed().toInt() : 0;
}

// A value of a 64-bit computation narrowed to an int element (clamped, never wrapped).
int clampToInt(qint64 value)
{
    // For example 3000000000 becomes 2147483647, the largest int, where a plain cast would turn it
    // into a negative number.
    return static_cast<int>(
        std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Writes criteria into one request. It owns neither the context nor the options, so both must
// outlive it. The methods take the operator number and the configured texts, convert them and
// store them through the member pointers they are given.
class CriteriaBuilder
{
public:
    CriteriaBuilder(struct soap* soap, zor__searchOptions* options) : m_soap(soap), m_options(options) {}

    // The cast keeps the number as it is, so the numbering of ModelComparisionMode has to agree
    // with that of zor__comparisonMode. The object belongs to the SOAP context.
    zor__comparisonMode* newMode(int mode)
    {
        zor__comparisonMode* value = soap_new_zor__comparisonMode(m_soap);
        *value = static_cast<zor__comparisonMode>(mode);
        return value;
    }

    // The text goes out as UTF-8. An empty text still gives an allocated, empty string and not a
    // null pointer, so a criterion without values has its compare element set.
    std::string* newText(const QString& text)
    {
        std::string* value = soap_new_std__string(m_soap);
        *value = text.toUtf8().toStdString();
        return value;
    }

    // The text rule: all values for the list modes, else the first value.
    template <typename Record>
    void text(Record* record, const TextFamily<Record>& family, int mode, const QStringList& values)
    {
        // The mode is set for both branches; after it either the list or the single compare text
        // is written, and the other one is left as it was.
        record->*family.mode = newMode(mode);
        if (mode == ModelComparisionMode::IsInList || mode == ModelComparisionMode::IsNotInList)
        {
            std::vector<std::string>& list = record->*family.list;
            // Two fields can share one family, as CallerPBXAgentID and CallerPBXID do. Clearing
            // first makes the later criterion replace the values of the earlier one instead of
            // mixing with them.
            list.clear();
            for (const QString& value : values)
                list.push_back(value.toUtf8().toStdString());
        }
        else
            record->*family.compare = newText(values.value(0));
    }

    // The mode is written inside the cases and not before the switch, so an operator that times do
    // not take leaves the whole family untouched and puts no half-filled criterion into the
    // request.
    void time(const TimeFamily& family, int mode, const QStringList& values)
    {
        const NumberFamily<LONG64>& number = family.number;
        switch (mode)
        {
        case ModelComparisionMode::IsEqual:
        case ModelComparisionMode::IsNotEqual:
            m_options->*number.mode = newMode(mode);
            m_options->*number.compare = longValue(values, 0);
            break;
        case ModelComparisionMode::LiesBetweenMinAndMax:
            m_options->*number.mode = newMode(mode);
            // The first value is the lower limit and the second the upper one, taken in the
            // configured order without sorting: "100" and "200" give min 100 and max 200. That two
            // values are there has been checked by fillSearchCriteria.
            m_options->*number.min = longValue(values, 0);
            m_options->*number.max = longValue(values, 1);
            break;
        case ModelComparisionMode::DayRanges:
        {
            // Here the value is the number of a day range and not a point in time. Text that is no
            // unsigned number reads as 0, and the cast turns that into whichever range has the
            // number 0.
            m_options->*number.mode = newMode(mode);
            zor__dayRange* range = soap_new_zor__dayRange(m_soap);
            *range = static_cast<zor__dayRange>(values.value(0).trimmed().toUInt());
            m_options->*family.range = range;
            break;
        }
        default:
            break; // time fields take no other mode
        }
    }

    // Unlike time(), this writes the mode first, whatever it is, and then chooses by mode which of
    // compare, min and max receives a value.
    void count(const NumberFamily<int>& family, int mode, const QStringList& values)
    {
        m_options->*family.mode = newMode(mode);
        switch (mode)
        {
        case ModelComparisionMode::IsEqual:
        case ModelComparisionMode::IsNotEqual:
            m_options->*family.compare = intValue(values, 0);
            break;
        // Both operators store the same limit: "at least 5" and "more than 5" each set min to 5,
        // and only the mode tells them apart.
        case ModelComparisionMode::IsGreaterOrEqual:
        case ModelComparisionMode::IsGreaterThan:
            m_options->*family.min = intValue(values, 0);
            break;
        // As with the lower limit, 5 is stored unchanged in max for both operators and the mode
        // says whether 5 itself still matches.
        case ModelComparisionMode::IsLesserOrEqual:
        case ModelComparisionMode::IsLesserThan:
            m_options->*family.max = intValue(values, 0);
            break;
        case ModelComparisionMode::LiesBetweenMinAndMax:
            m_options->*family.min = intValue(values, 0);
            m_options->*family.max = intValue(values, 1);
            break;
        default:
            break;
        }
    }

    // Durations are configured in seconds and sent in milliseconds.
    template <typename Value>
    void duration(const NumberFamily<Value>& family, int mode, const QStringList& values)
    {
        m_options->*family.mode = newMode(mode);
        // The product is made in 64 bits before it is narrowed: "90" gives 90000, and 2147484
        // seconds give 2147484000, which is just above the int range and can still be clamped
        // correctly below.
        const qint64 milliseconds = longValue(values, 0) * 1000;
        Value value;
        // Decided at compile time for each family: an int element gets the clamped value, so
        // 2147484 seconds are sent as 2147483647 ms, while a LONG64 element takes the product as
        // it is.
        if constexpr (std::is_same_v<Value, int>)
            value = clampToInt(milliseconds);
        else
            value = static_cast<Value>(milliseconds);
        switch (mode)
        {
        case ModelComparisionMode::IsEqual:
            m_options->*family.compare = value;
            break;
        case ModelComparisionMode::IsGreaterOrEqual:
        case ModelComparisionMode::IsGreaterThan:
            m_options->*family.min = value;
            break;
        case ModelComparisionMode::IsLesserOrEqual:
        case ModelComparisionMode::IsLesserThan:
            m_options->*family.max = value;
            break;
        default:
            break;
        }
    }

    // Creates the participant filter on first use and returns the same one afterwards. Criteria on
    // CallerPhone and CallerLastName therefore end up together in one caller filter; a new filter
    // for each would lose the earlier one.
    zor__participantFilter* role(zor__participantFilter* zor__searchOptions::*member)
    {
        if (!(m_options->*member))
            m_options->*member = soap_new_zor__participantFilter(m_soap);
        return m_options->*member;
    }

    void participant(zor__participantFilter* zor__searchOptions::*member,
                     const TextFamily<zor__participantFilter>& family, int mode, const QStringList& values)
    {
        text(role(member), family, mode, values);
    }

    // Parameters are sent as a list of filters and not as fixed elements. The key is the enum key
    // that fillSearchCriteria derived from the field number, and it becomes the parameterId.
    void custom(const QString& key, int mode, const QStringList& values)
    {
        zor__parameterFilter* filter = soap_new_zor__parameterFilter(m_soap);
        filter->parameterId = newText(key);
        filter->parameterMode = newMode(mode);
        // The same rule as in text(): the list modes send all the values, any other mode sends the
        // first one, or an empty text when there is none.
        if (mode == ModelComparisionMode::IsInList || mode == ModelComparisionMode::IsNotInList)
            for (const QString& value : values)
                filter->parameterValues.push_back(value.toUtf8().toStdString());
        else
            filter->parameterValue = newText(values.value(0));
        // Appending keeps the filters of other custom fields, so two configured custom fields give
        // two entries.
        m_options->parameters.push_back(filter);
    }

    void archived(int mode, const QStringList& values)
    {
        m_options->archivedMode = newMode(mode);
        const QString first = values.value(0).trimmed();
        // Anything but an empty text, "0" or "false" in any case counts as true: " False " is
        // trimmed and gives false, "1" and "yes" give true. A criterion without values gives
        // false.
        m_options->archivedCompare = !(first.isEmpty() || first == QLatin1String("0") ||
                                       first.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
    }

    zor__searchOptions* options() const { return m_options; }
    struct soap* soap() const { return m_soap; }

private:
    struct soap* m_soap;
    zor__searchOptions* m_options;
};

// The participant role of a field and its text family; false for other fields.
bool participantField(int field, zor__participantFilter* zor__searchOptions::*& role,
                      TextFamily<zor__participantFilter>& family)
{
    using F = ModelFieldName;
    // One row of the lookup table: the field number, the participant of the request it belongs to
    // and the text elements within that participant.
    struct Entry
    {
        int field;
        zor__participantFilter* zor__searchOptions::*role;
        TextFamily<zor__participantFilter> family;
    };
    // Built once, on the first call. The PBXAgentID and PBXID fields of a role lead to the same
    // PBXID elements, so when a job sets both, the one that comes later in the map decides the
    // mode.
    static const Entry entries[] = {
        {F::ViewerPBXAgentID, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::ViewerPBXID, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::ViewerPhone, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, phone)},
        {F::ViewerFirstName, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, firstName)},
        {F::ViewerLastName, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, lastName)},
        {F::ViewerPNumber, &zor__searchOptions::viewer, ZOR_TEXT(zor__participantFilter, PNumber)},
        {F::CallerPBXAgentID, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::CallerPBXID, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::CallerPhone, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, phone)},
        {F::CallerFirstName, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, firstName)},
        {F::CallerLastName, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, lastName)},
        {F::CallerPNumber, &zor__searchOptions::caller, ZOR_TEXT(zor__participantFilter, PNumber)},
        {F::CalledPBXAgentID, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::CalledPBXID, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::CalledPhone, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, phone)},
        {F::CalledFirstName, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, firstName)},
        {F::CalledLastName, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, lastName)},
        {F::CalledPNumber, &zor__searchOptions::called, ZOR_TEXT(zor__participantFilter, PNumber)},
        {F::FirstPBXAgentID, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::FirstPBXID, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, PBXID)},
        {F::FirstPhone, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, phone)},
        {F::FirstFirstName, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, firstName)},
        {F::FirstLastName, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, lastName)},
        {F::FirstPNumber, &zor__searchOptions::first, ZOR_TEXT(zor__participantFilter, PNumber)},
    };
    // Field numbers occur once in the table, so the first match is the only one.
    for (const Entry& entry : entries)
    {
        if (entry.field == field)
        {
            role = entry.role;
            family = entry.family;
            return true;
        }
    }
    // The two output arguments have not been touched, and the caller must not use them after
    // false.
    return false;
}

// The text fields of the request record; false for other fields.
bool applyTextCriterion(CriteriaBuilder& builder, int field, int mode, const QStringList& values)
{
    using F = ModelFieldName;
    zor__searchOptions* options = builder.options();
    // These elements sit directly in the request, so the options themselves serve as the record.
    // Field and element names are not always alike: ConversationID goes to the itemID elements.
    switch (field)
    {
    case F::ConversationID:
        builder.text(options, ZOR_TEXT(zor__searchOptions, itemID), mode, values);
        return true;
    case F::Comment:
        builder.text(options, ZOR_TEXT(zor__searchOptions, comment), mode, values);
        return true;
    case F::TransactionID:
        builder.text(options, ZOR_TEXT(zor__searchOptions, transactionId), mode, values);
        return true;
    case F::CustomerID:
        builder.text(options, ZOR_TEXT(zor__searchOptions, customerId), mode, values);
        return true;
    case F::Litigation:
        builder.text(options, ZOR_TEXT(zor__searchOptions, litigation), mode, values);
        return true;
    case F::ConsultationRequestConversationID:
        builder.text(options, ZOR_TEXT(zor__searchOptions, consultationRequestConversationId), mode, values);
        return true;
    // False passes the field on to the next group in applyCriterion.
    default:
        return false;
    }
}

// The enumerated and flag fields (direction, type, archived); false for other fields.
bool applyChoiceCriterion(CriteriaBuilder& builder, int field, int mode, const QStringList& values)
{
    using F = ModelFieldName;
    zor__searchOptions* options = builder.options();
    switch (field)
    {
    // The direction is an enumerated value held by pointer, so it needs its own object in the
    // context. Only the first configured value is read; a missing or non-numeric one becomes the
    // enumerator with the number 0.
    case F::ConversationDirection:
    {
        options->directionMode = builder.newMode(mode);
        auto* direction = soap_new_zor__conversationDirection(builder.soap());
        *direction = static_cast<zor__conversationDirection>(intValue(values, 0));
        options->direction = direction;
        return true;
    }
    // Handled like the direction: a mode and one allocated enumerator, taken from the first value.
    case F::ConversationType:
    {
        options->conversationTypeMode = builder.newMode(mode);
        auto* type = soap_new_zor__conversationType(builder.soap());
        *type = static_cast<zor__conversationType>(intValue(values, 0));
        options->conversationType = type;
        return true;
    }
    case F::Archived:
        builder.archived(mode, values);
        return true;
    default:
        return false;
    }
}

// The points in time; false for other fields.
bool applyTimeCriterion(CriteriaBuilder& builder, int field, int mode, const QStringList& values)
{
    using F = ModelFieldName;
    // True means that the field is a time, not that something was set: builder.time() may have
    // skipped an unsupported operator, and no later group should then try the field.
    switch (field)
    {
    case F::StartTime:
        builder.time(ZOR_TIME(startTime), mode, values);
        return true;
    case F::EndTime:
        builder.time(ZOR_TIME(endTime), mode, values);
        return true;
    case F::Created:
        builder.time(ZOR_TIME(creationDate), mode, values);
        return true;
    case F::LastUpdated:
        builder.time(ZOR_TIME(lastUpdated), mode, values);
        return true;
    case F::DeleteTime:
        builder.time(ZOR_TIME(deleteTime), mode, values);
        return true;
    default:
        return false;
    }
}

// The durations; false for other fields.
bool applyDurationCriterion(CriteriaBuilder& builder, int field, int mode, const QStringList& values)
{
    using F = ModelFieldName;
    // The first macro argument must be the type of the request's elements. It also selects the
    // narrowing in duration(): only Duration itself is int and clamped, the others are LONG64.
    switch (field)
    {
    case F::Duration:
        builder.duration(ZOR_NUMBER(int, duration), mode, values);
        return true;
    case F::RingingDuration:
        builder.duration(ZOR_NUMBER(LONG64, ringingDuration), mode, values);
        return true;
    case F::HoldDuration:
        builder.duration(ZOR_NUMBER(LONG64, holdDuration), mode, values);
        return true;
    case F::ConnectedDuration:
        builder.duration(ZOR_NUMBER(LONG64, connectedDuration), mode, values);
        return true;
    case F::SilenceDuration:
        builder.duration(ZOR_NUMBER(LONG64, silenceDuration), mode, values);
        return true;
    case F::PacketLossDuration:
        builder.duration(ZOR_NUMBER(LONG64, packetLossDuration), mode, values);
        return true;
    case F::DecryptionErrorDuration:
        builder.duration(ZOR_NUMBER(LONG64, decryptionErrorDuration), mode, values);
        return true;
    case F::StreamMissingDuration:
        builder.duration(ZOR_NUMBER(LONG64, streamMissingDuration), mode, values);
        return true;
    default:
        return false;
    }
}

// The counters; false for other fields.
bool applyCountCriterion(CriteriaBuilder& builder, int field, int mode, const QStringList& values)
{
    using F = ModelFieldName;
    // Counters go out as configured, without a conversion of units. A field added here also
    // belongs in readsSecondValue, since count() reads two values for a between criterion.
    switch (field)
    {
    case F::RingingCount:
        builder.count(ZOR_NUMBER(int, ringingCount), mode, values);
        return true;
    case F::HoldCount:
        builder.count(ZOR_NUMBER(int, holdCount), mode, values);
        return true;
    case F::ConnectedCount:
        builder.count(ZOR_NUMBER(int, connectedCount), mode, values);
        return true;
    case F::ConnectedConsultationCount:
        builder.count(ZOR_NUMBER(int, connectedConsultationCount), mode, values);
        return true;
    case F::FailedConsultationCount:
        builder.count(ZOR_NUMBER(int, failedConsultationCount), mode, values);
        return true;
    case F::SilenceCount:
        builder.count(ZOR_NUMBER(int, silenceCount), mode, values);
        return true;
    case F::PacketLossCount:
        builder.count(ZOR_NUMBER(int, packetLossCount), mode, values);
        return true;
    case F::DecryptionErrorCount:
        builder.count(ZOR_NUMBER(int, decryptionErrorCount), mode, values);
        return true;
    case F::StreamMissingCount:
        builder.count(ZOR_NUMBER(int, streamMissingCount), mode, values);
        return true;
    default:
        return false;
    }
}

// Sets the elements of one criterion; fields without an element set nothing.
void applyCriterion(CriteriaBuilder& builder, int field, const QString& key, int mode,
                    const QStringList& values)
{
    using F = ModelFieldName;
    // The chain stops at the first group that claims the field. The groups have no field in
    // common, so their order does not affect the result.
    if (applyTextCriterion(builder, field, mode, values) ||
        applyChoiceCriterion(builder, field, mode, values) ||
        applyTimeCriterion(builder, field, mode, values) ||
        applyDurationCriterion(builder, field, mode, values) ||
        applyCountCriterion(builder, field, mode, values))
        return;
    // This comparison relies on the thirty custom fields having consecutive numbers in
    // ModelFieldName, with no other field between them.
    if (field >= F::CustomCP01 && field <= F::CustomCP30)
    {
        builder.custom(key, mode, values);
        return;
    }
    // Both are placeholders that participantField fills; they are used only after it has returned
    // true.
    zor__participantFilter* zor__searchOptions::*role = nullptr;
    TextFamily<zor__participantFilter> family{};
    if (participantField(field, role, family))
        builder.participant(role, family, mode, values);
    // Every other known field (participant view, participants, DTMF, data start, requested
    // consultations, PBX names) has no element in the request.
}

// Fields whose "between" criterion reads a second value.
bool readsSecondValue(int field, int mode)
{
    using F = ModelFieldName;
    if (mode != ModelComparisionMode::LiesBetweenMinAndMax)
        return false;
    // The list mirrors the fields that applyTimeCriterion and applyCountCriterion handle. If a
    // field is missing here, a between criterion with the single value "5" passes the check and is
    // sent with min 5 and max 0.
    switch (field)
    {
    case F::StartTime:
    case F::EndTime:
    case F::Created:
    case F::LastUpdated:
    case F::DeleteTime:
    case F::RingingCount:
    case F::HoldCount:
    case F::ConnectedCount:
    case F::ConnectedConsultationCount:
    case F::FailedConsultationCount:
    case F::SilenceCount:
    case F::PacketLossCount:
    case F::DecryptionErrorCount:
    case F::StreamMissingCount:
        return true;
    default:
        return false;
    }
}

} // namespace

void fillSearchCriteria(struct soap* soap, zor__searchOptions* options, const SearchItemMap& items,
                        const OutputLog& log)
{
    CriteriaBuilder builder(soap, options);
    for (auto it = items.cbegin(); it != items.cend(); ++it)
    {
        // A negative number marks a key that names no field of the enum. Such an entry is passed
        // over before anything is logged.
        const int field = enumFromKey<ModelFieldName::FieldNames>(it.key());
        if (field < 0)
            continue;
        const SearchItem& item = it.value();
        const int mode = item.operatorIndex;
        // The key is made again from the number, so the log and the parameterId of a custom field
        // carry the enum's own spelling.
        const QString fieldKey = enumKey<ModelFieldName::FieldNames>(field);
        log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Added SearchCriterion for SeachField: " << fieldKey
            << " with ComparisonMode: " << enumKey<ModelComparisionMode::ComparisionModes>(mode)
            << " CompareValues: " << item.values.join(QLatin1Char(','));
        // A between criterion with one value is dropped as a whole, because the absent limit would
        // read as 0 and the request would ask for a range nobody configured. The line logged above
        // has already named it, so the log shows both the criterion and why it is missing.
        if (readsSecondValue(field, mode) && item.values.size() < 2)
        {
            log.line(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
                << "Search criterion " << fieldKey << " with LiesBetweenMinAndMax needs two values and has "
                << static_cast<int>(item.values.size()) << "; it is left out of the search";
            continue;
        }
        applyCriterion(builder, field, fieldKey, mode, item.values);
    }
}

} // namespace Zor::Vyr
