#include "output/FieldValues.h"

#include <Zor/DateTime.h>
#include <Zor/Duration.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QHash>
#include <QMetaEnum>
#include <QTime>

namespace Zor::Vyr
{

// A marker, not a Qt pattern: it must be compared for before a format reaches toString(), which
// would read its letters as a pattern.
const QString FieldValues::IsoFormat = QStringLiteral("ISO");

namespace
{

using F = ModelFieldName;

constexpr int64_t MillisecondsPerDay = 86400000LL;

// The instant with the fixed offset from UTC that it has in local time; Qt's ISO text of a
// local time carries no offset, this one does.
QDateTime withLocalOffset(const QDateTime& instant)
{
    // The offset is taken at this instant, not now, so daylight saving is right for old records:
    // where summer time is +02:00, 10:00 UTC in July becomes 12:00 with +02:00, whenever the
    // export runs.
    const QDateTime local = instant.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc());
}

// The pattern with every run of hour letters outside quotes replaced by the hour count,
// so that Qt writes the whole hours of a span longer than a day.
QString patternWithHours(const QString& pattern, int64_t hours)
{
    // For 27 hours, "hh:mm:ss" becomes "27:mm:ss", and Qt then fills in only the minutes and
    // seconds.
    QString result;
    result.reserve(pattern.size() + 8);
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size(); ++i)
    {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\''))
        {
            // A doubled quote, which stands for a literal one, flips the state twice and so leaves
            // it as it was.
            quoted = !quoted;
            result += c;
            continue;
        }
        if (!quoted && (c == QLatin1Char('h') || c == QLatin1Char('H')))
        {
            // A run is one letter repeated, in one case. The index moves to the run's last letter,
            // so the hours are written once for "hh" and not once per letter.
            qsizetype run = 1;
            while (i + run < pattern.size() && pattern.at(i + run) == c)
                ++run;
            i += run - 1;
            // Digits are no pattern letters: they stand as they are.
            result += QString::number(hours).rightJustified(run >= 2 ? 2 : 1, QLatin1Char('0'));
            continue;
        }
        result += c;
    }
    return result;
}

// Finds the first participant with the id. Null entries and participants without an id are passed
// over, and a null id matches nobody.
const zor__participant* participantWithId(const zor__conversation& conversation, const std::string* id)
{
    if (!id)
        return nullptr;
    for (const zor__participant* participant : conversation.participants)
    {
        if (participant && participant->participantId && *participant->participantId == *id)
            return participant;
    }
    return nullptr;
}

} // namespace

QString recordText(const std::string* text)
{
    // The size is passed along, so a NUL inside the text does not end it. A missing text becomes a
    // null QString, which callers see as empty.
    return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

// Like recordText, but for values held in the system's local 8-bit encoding; here these are view
// comments and participant names. Mixing up the two functions garbles non-ASCII letters wherever
// that encoding is not UTF-8.
QString recordLocalText(const std::string* text)
{
    return text ? QString::fromLocal8Bit(text->data(), static_cast<qsizetype>(text->size())) : QString();
}

TimeSettings TimeSettings::read(const OutputSettingLookup& global)
{
    // The lookup must be set, as it is called without a test. The defaults passed to it give UTC,
    // no offset and the "Time" duration format.
    TimeSettings settings;
    settings.timeZone = enumFromKey<ModelTimeZone::TimeZones>(
        global(QStringLiteral("ExportOptions/TimeZone"), QStringLiteral("UTC")));
    settings.utcOffset =
        outputSettingIsTrue(global(QStringLiteral("ExportOptions/UtcOffset"), QStringLiteral("false")));
    settings.durationFormat = enumFromKey<ModelDurationFormat::DurationFormats>(
        global(QStringLiteral("ExportOptions/DurationFormat"), QStringLiteral("Time")));
    return settings;
}

bool outputSettingIsTrue(const QString& text)
{
    // Everything except empty text, "0" and "false" in any case counts as true, so "no" is true as
    // well.
    return !text.isEmpty() && text != QLatin1String("0") &&
           text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

FieldValues::FieldValues(const zor__conversation& conversation, const TimeSettings& time,
                         const QString& dateTimeFormat, LabelTextLookup labelText)
    : m_conversation(conversation), m_time(time), m_dateTimeFormat(dateTimeFormat),
      m_labelText(std::move(labelText))
{
}

// Keys must match the enumeration's names exactly, including case. An unknown key gives -1, which
// fieldValueText turns into empty text.
int FieldValues::fieldNumber(const QString& key)
{
    // Looked up for every cell: a table made once instead of the meta-object's linear search.
    static const QHash<QString, int> numbers = []
    {
        QHash<QString, int> table;
        const QMetaEnum meta = QMetaEnum::fromType<ModelFieldName::FieldNames>();
        for (int i = 0; i < meta.keyCount(); ++i)
            table.insert(QString::fromLatin1(meta.key(i)), meta.value(i));
        return table;
    }();
    return numbers.value(key, -1);
}

QString FieldValues::fieldValueText(const QString& key) const
{
    const int field = fieldNumber(key);
    return field < 0 ? QString() : fieldValueText(field);
}

QString FieldValues::label(const char* key) const
{
    // Without a lookup each label is empty, so direction, type and archive fields come out blank.
    return m_labelText ? m_labelText(QString::fromLatin1(key)) : QString();
}

QString FieldValues::optionalTime(const time_t* value) const
{
    // Zero and negative values count as not set, so an unset time gives an empty cell and not a
    // date in 1970.
    if (!value || *value <= 0)
        return {};
    return recordTimeText(static_cast<int64_t>(*value), m_dateTimeFormat, m_time);
}

QString FieldValues::fieldValueText(int field) const
{
    const zor__conversation& c = m_conversation;
    // Single fields are handled by the switch. Those left over are sorted by number range further
    // down, and a field that fits neither gives empty text.
    switch (field)
    {
    case F::ConversationID:
        return recordText(c.conversationId);
    case F::ParticipantViewID:
        return {};
    case F::ConversationDirection:
        // A record without a direction is treated as one of unknown direction.
        switch (c.conversationDirection ? *c.conversationDirection
                                        : zor__conversationDirection::CD_USCOREUNKNOWN)
        {
        case zor__conversationDirection::CD_USCOREINBOUND:
            return label("labelFRWConfigurationConversationDirectionInbound");
        case zor__conversationDirection::CD_USCOREOUTBOUND:
            return label("labelFRWConfigurationConversationDirectionOutbound");
        case zor__conversationDirection::CD_USCOREINTERNAL:
            return label("labelFRWConfigurationConversationDirectionInternal");
        default:
            return label("labelFRWConfigurationConversationDirectionUnknown");
        }
    case F::ConversationType:
        // A missing type counts as a phone call. Phone has no case of its own: it shares the
        // default with any value not listed here.
        switch (c.conversationType ? *c.conversationType : zor__conversationType::CT_USCOREPHONE)
        {
        case zor__conversationType::CT_USCOREWORKITEM:
            return label("labelFRWConfigurationConversationTypeWorkItem");
        case zor__conversationType::CT_USCORETEXT:
            return label("labelFRWConfigurationConversationTypeText");
        case zor__conversationType::CT_USCOREEMAIL:
            return label("labelFRWConfigurationConversationTypeEMail");
        case zor__conversationType::CT_USCORECHAT:
            return label("labelFRWConfigurationConversationTypeChat");
        default:
            return label("labelFRWConfigurationConversationTypeCall");
        }
    case F::Participants:
        // Counts the entries of the list, null ones included, although participantWithId skips
        // those.
        return QString::number(c.participants.size());
    case F::StartTime:
        return optionalTime(c.startTime);
    case F::EndTime:
        return optionalTime(c.endTime);
    case F::Created:
        return optionalTime(c.creationDate);
    case F::LastUpdated:
        return optionalTime(c.lastUpdated);
    case F::DataStart:
        return optionalTime(c.dataStart);
    case F::DeleteTime:
        // Unlike the other times, an unset delete time is not left empty: it is written as the
        // fixed far-future instant.
        if (c.deleteTime && *c.deleteTime > 0)
            return recordTimeText(static_cast<int64_t>(*c.deleteTime), m_dateTimeFormat, m_time);
        return farFutureDeleteTimeText(m_dateTimeFormat, m_time);
    case F::Duration:
        return durationText(c.duration, m_time);
    case F::DTMFSequence:
        return recordText(c.DTMFSequence);
    case F::TransactionID:
        return recordText(c.transactionID);
    case F::CustomerID:
        return recordText(c.customerID);
    case F::Litigation:
        return recordText(c.litigation);
    case F::Archived:
        return c.archived ? label("labelFRWConfigurationSearchArchived")
                          : label("labelFRWConfigurationNotArchived");
    case F::Comment:
    {
        QStringList comments;
        // Views without a comment add nothing, so no stray commas appear. A comma inside a comment
        // is not escaped.
        for (const zor__conversationParticipantView* view : c.participantViews)
        {
            if (view && view->comment && !view->comment->empty())
                comments.append(recordLocalText(view->comment));
        }
        return comments.join(QLatin1Char(','));
    }
    default:
        break;
    }
    // The three range checks rely on the order of the enumeration: a field inserted between the
    // first and last name of a range is sent to that range's method.
    if (field >= F::RingingCount && field <= F::StreamMissingDuration)
        return statisticsText(field);
    if (field >= F::ViewerPBXAgentID && field <= F::FirstPBXName)
        return roleText(field);
    if (field >= F::CustomCP01 && field <= F::CustomCP30)
        return customParameterText(field);
    return {};
}

QString FieldValues::statisticsText(int field) const
{
    const zor__conversationStatistics* s = m_conversation.conversationStatistics;
    // No statistics means empty text, which keeps "not known" apart from a count of 0.
    if (!s)
        return {};
    auto count = [](int value) { return QString::number(value); };
    auto duration = [this](LONG64 value) { return durationText(value, m_time); };
    switch (field)
    {
    case F::RingingCount:
        return count(s->ringingCount);
    case F::RingingDuration:
        return duration(s->ringingDuration);
    case F::HoldCount:
        return count(s->holdCount);
    case F::HoldDuration:
        return duration(s->holdDuration);
    case F::ConnectedCount:
        return count(s->connectedCount);
    case F::ConnectedDuration:
        return duration(s->connectedDuration);
    case F::ConnectedConsultationCount:
        return count(s->connectedConsultationCount);
    case F::FailedConsultationCount:
        return count(s->failedConsultationCount);
    case F::RequestedConsultationCount:
        return count(s->requestedConsultationCount);
    case F::ConsultationRequestConversationID:
        return recordText(s->consultationRequestConversationId);
    case F::SilenceCount:
        return count(s->silenceCount);
    case F::SilenceDuration:
        return duration(s->silenceDuration);
    case F::PacketLossCount:
        return count(s->packetLossCount);
    case F::PacketLossDuration:
        return duration(s->packetLossDuration);
    case F::DecryptionErrorCount:
        return count(s->decryptionErrorCount);
    case F::DecryptionErrorDuration:
        return duration(s->decryptionErrorDuration);
    case F::StreamMissingCount:
        return count(s->streamMissingCount);
    case F::StreamMissingDuration:
        return duration(s->streamMissingDuration);
    default:
        return {};
    }
}

QString FieldValues::roleText(int field) const
{
    // Seven attributes per role, in the order of the enumeration: Viewer, Caller, Called, First.
    constexpr int attributesPerRole = F::CallerPBXAgentID - F::ViewerPBXAgentID;
    // The division gives the role and the remainder the attribute. A field 9 places after
    // ViewerPBXAgentID has role 9 / 7 = 1, the Caller, and attribute 9 % 7 = 2, the first name.
    // Each role must therefore list the same attributes in the same order.
    const int role = (field - F::ViewerPBXAgentID) / attributesPerRole;
    const int attribute = (field - F::ViewerPBXAgentID) % attributesPerRole;
    const std::string* id = nullptr;
    switch (role)
    {
    case 0: // the Viewer is the called participant
    case 2:
        id = m_conversation.calledId;
        break;
    case 1:
        id = m_conversation.initiatorId;
        break;
    default:
        id = m_conversation.firstConnectedId;
        break;
    }
    const zor__participant* participant = participantWithId(m_conversation, id);
    // The id may be missing or name nobody in the list; either way the role's fields are all
    // empty.
    if (!participant)
        return {};
    const zor__pbxInfo* pbx = participant->pbxInfo;
    switch (attribute)
    {
    case 0: // PBXAgentID
        return pbx ? recordText(pbx->pbxAgentId) : QString();
    case 1: // Phone
        return recordText(participant->phoneNumber);
    case 2: // FirstName
    {
        // The name is expected as "Last, First". Only the first ", " divides it: "A, B, C" has the
        // last name "A" and the first name "B, C". Without a separator the whole text is the last
        // name and this field is empty.
        const QStringList pieces = recordLocalText(participant->participantName).split(QStringLiteral(", "));
        return pieces.size() > 1 ? pieces.mid(1).join(QStringLiteral(", ")) : QString();
    }
    case 3: // LastName
        // split() returns at least one piece even for empty text, so first() is valid for a
        // participant without a name.
        return recordLocalText(participant->participantName).split(QStringLiteral(", ")).first();
    case 4: // PNumber
        return {};
    case 5: // PBXID
        return pbx ? recordText(pbx->pbxId) : QString();
    default: // PBXName
        return pbx ? recordText(pbx->pbxName) : QString();
    }
}

QString FieldValues::customParameterText(int field) const
{
    // The enumeration's own name, such as CustomCP01, is the parameter name looked for. Case is
    // ignored, and the first match wins even if its value is missing.
    const QString key = enumKey<ModelFieldName::FieldNames>(field);
    for (const zor__conversationParameter* parameter : m_conversation.conversationParameters)
    {
        if (parameter && parameter->name &&
            recordText(parameter->name).compare(key, Qt::CaseInsensitive) == 0)
            return recordText(parameter->value);
    }
    return {};
}

QString FieldValues::recordTimeText(int64_t secondsSince1970, const QString& format, const TimeSettings& time)
{
    // Made in UTC: the same instant, and no local-time look-up where the rule needs none.
    return timeText(QDateTime::fromSecsSinceEpoch(secondsSince1970, Qt::UTC), format, time);
}

QString FieldValues::timeText(const QDateTime& instant, const QString& format, const TimeSettings& time)
{
    // Three outcomes for 10:00 UTC where local time is +02:00: a zone other than UTC gives 12:00,
    // with the offset only for the ISO format; UTC with utcOffset gives 12:00+02:00; plain UTC
    // gives 10:00, with a "Z" in the ISO format.
    if (time.timeZone != ModelTimeZone::UTC)
    {
        if (format == IsoFormat)
            return withLocalOffset(instant).toString(Qt::ISODate);
        return instant.toLocalTime().toString(format);
    }
    // This setting overrides the caller's format: the result is ISO text even when a custom
    // pattern was passed.
    if (time.utcOffset)
        return withLocalOffset(instant).toString(Qt::ISODate);
    const QDateTime utc = instant.toUTC();
    return format == IsoFormat ? utc.toString(Qt::ISODate) : utc.toString(format);
}

Zor::String FieldValues::timeText(int64_t msSince1970, bool structured, const QString& dateTimeFormat,
                                  const TimeSettings& time)
{
    // Structured output takes ISO whatever pattern is configured. Qt::ISODate writes whole
    // seconds, so the milliseconds of the input do not show there.
    const QString text = timeText(QDateTime::fromMSecsSinceEpoch(msSince1970, Qt::UTC),
                                  structured ? IsoFormat : dateTimeFormat, time);
    return Zor::String(text.toUtf8().constData());
}

QString FieldValues::farFutureDeleteTimeText(const QString& dateTimeFormat, const TimeSettings& time)
{
    const QDateTime farFuture = QDateTime::fromMSecsSinceEpoch(FarFutureDeleteTimeMs, Qt::UTC);
    // The time zone setting plays no part here, unlike in timeText: without utcOffset the instant
    // is written in UTC even when other times are local.
    if (time.utcOffset)
        return withLocalOffset(farFuture).toString(Qt::ISODate);
    const QDateTime utc = farFuture.toUTC();
    return dateTimeFormat == IsoFormat ? utc.toString(Qt::ISODate) : utc.toString(dateTimeFormat);
}

QString FieldValues::durationText(int64_t milliseconds, const TimeSettings& time)
{
    // Each format other than Time is written as an ISO 8601 duration.
    if (time.durationFormat != ModelDurationFormat::Time)
        return isoDurationText(milliseconds);
    // Checked before the cast, which would turn a negative length into a huge unsigned one.
    if (milliseconds < 0)
        return {};
    const Zor::Duration duration(static_cast<uint64_t>(milliseconds));
    if (!duration.isValidDuration())
        return {};
    // Days are folded into the hours, as the format has no place for them: 93784005 ms is 1 day, 2
    // hours, 3 minutes and 4.005 seconds, and gives "26:03:04.005". The hours take more than two
    // digits when needed.
    const uint64_t hours = uint64_t(duration.daysFromZero()) * 24 + duration.hours();
    return QString::asprintf("%02llu:%02u:%02u.%03u", static_cast<unsigned long long>(hours),
                             unsigned(duration.minutes()), unsigned(duration.seconds()),
                             unsigned(duration.milliseconds()));
}

QString FieldValues::isoDurationText(int64_t milliseconds)
{
    if (milliseconds < 0)
        return {};
    const Zor::Duration duration(static_cast<uint64_t>(milliseconds));
    if (!duration.isValidDuration())
        return {};
    // Years and months stay 0 because a length in milliseconds has no fixed number of them; the
    // days carry the whole amount. Milliseconds are dropped, so 93784005 ms gives
    // "P0Y0M1DT2H3M4S".
    return QStringLiteral("P0Y0M%1DT%2H%3M%4S")
        .arg(duration.daysFromZero())
        .arg(duration.hours())
        .arg(duration.minutes())
        .arg(duration.seconds());
}

Zor::String FieldValues::utcDateTimeText(const uint64_t* value, const QString& format)
{
    if (!value)
        return Zor::String();
    const Zor::DateTime dateTime(*value);
    if (!dateTime.isValidDateTime())
        return Zor::String();
    // The value counts from the zero of Zor::DateTime, while Qt counts from 1970, so the distance
    // between them is taken off. Both sides are made signed first, so that an earlier instant
    // gives a negative number and does not wrap around.
    const int64_t since1970 = static_cast<int64_t>(*value) -
                              static_cast<int64_t>(Zor::DateTime::s_SysMinDateTime.millisecondsFromZero());
    // Formatting in UTC keeps the machine's time zone from shifting the value.
    const QString text = QDateTime::fromMSecsSinceEpoch(since1970, Qt::UTC).toString(format);
    return Zor::String(text.toUtf8().constData());
}

Zor::String FieldValues::clockTimeText(const int64_t* milliseconds, const QString& format)
{
    // Missing and negative spans both give an empty string.
    if (!milliseconds || *milliseconds < 0)
        return Zor::String();
    const uint64_t value = static_cast<uint64_t>(*milliseconds);
    // Below one day, the time of day that utcDateTimeText writes is the span itself, so the
    // pattern can be used unchanged.
    if (*milliseconds < MillisecondsPerDay)
        return utcDateTimeText(&value, format);
    // From one day on, a time of day would lose the full days: 97200000 ms is 27 hours and would
    // show as 03:00:00. With the hours written into the pattern first, "hh:mm:ss" gives
    // "27:00:00".
    return utcDateTimeText(&value, patternWithHours(format, *milliseconds / 3600000LL));
}

std::vector<std::string> FieldValues::toStdStrings(const QStringList& texts)
{
    // Order and empty entries are kept, so positions still match those of the input list; the
    // texts become UTF-8.
    std::vector<std::string> result;
    result.reserve(static_cast<size_t>(texts.size()));
    for (const QString& text : texts)
        result.push_back(text.toStdString());
    return result;
}

} // namespace Zor::Vyr
