#pragma once

#include "output/OutputEnvironment.h"

#include <Zor/String.h>
#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

namespace Zor::Vyr
{

// The global time settings of the job configuration (group ExportOptions) that every time and
// duration text follows. The worker reads them once per conversation.
struct TimeSettings
{
    // ModelTimeZone::TimeZones value of TimeZone (default "UTC"); -1 for a text that is no key.
    int timeZone = 0;
    // UtcOffset (default false).
    bool utcOffset = false;
    // ModelDurationFormat::DurationFormats value of DurationFormat (default "Time"); -1 for a
    // text that is no key.
    int durationFormat = 0;

    // The settings read through the global lookup.
    static TimeSettings read(const OutputSettingLookup& global);
};

// The texts of one conversation's fields (ModelFieldName::FieldNames) as the flat metadata file,
// the CSV rows and the export file names show them, and the formatters of times and durations.
// Holds a reference to the conversation record: it must outlive the object.
class FieldValues
{
public:
    // Far-future instant written for a conversation without delete time (9999-12-31T00:00:00Z).
    static constexpr int64_t FarFutureDeleteTimeMs = 253402214400000LL;
    // The date-time format that selects ISO 8601 text.
    static const QString IsoFormat;

    FieldValues(const zor__conversation& conversation, const TimeSettings& time,
                const QString& dateTimeFormat, LabelTextLookup labelText);

    // The text of one field; empty for a number that is no field.
    QString fieldValueText(int field) const;
    // The same by key ("CallerPhone"); a text that is no key gives an empty text.
    QString fieldValueText(const QString& key) const;
    // The FieldNames value of a key (exact case); -1 for a text that is no key.
    static int fieldNumber(const QString& key);

    const zor__conversation& conversation() const { return m_conversation; }
    const TimeSettings& timeSettings() const { return m_time; }
    const QString& dateTimeFormat() const { return m_dateTimeFormat; }

    // A record time (seconds since 1970) under the time settings, in `format` ("ISO": ISO 8601).
    static QString recordTimeText(int64_t secondsSince1970, const QString& format, const TimeSettings& time);
    // One instant under the time settings (the zone the instant carries does not matter).
    static QString timeText(const QDateTime& instant, const QString& format, const TimeSettings& time);
    // An instant in milliseconds since 1970 in ISO 8601 text (`structured`) or in `dateTimeFormat`,
    // as UTF-8 text of the base library.
    static Zor::String timeText(int64_t msSince1970, bool structured, const QString& dateTimeFormat,
                                const TimeSettings& time);
    // The far-future delete time under the time settings.
    static QString farFutureDeleteTimeText(const QString& dateTimeFormat, const TimeSettings& time);
    // A duration under DurationFormat: "hh:mm:ss.zzz" (Time) or the ISO duration. Hours count
    // on past a day (25 h give 25:00:00.000); a length that is no duration gives an empty text.
    static QString durationText(int64_t milliseconds, const TimeSettings& time);
    // "P0Y0M{days}DT{h}H{m}M{s}S", milliseconds dropped; whole days go into the day field.
    static QString isoDurationText(int64_t milliseconds);
    // A base-library date-time (milliseconds since 1601) as UTC text in the pattern; null or an
    // invalid date-time gives an empty text.
    static Zor::String utcDateTimeText(const uint64_t* value, const QString& format);
    // An offset in milliseconds as a clock time in the pattern ("hh:mm:ss.zzz"); offsets of a day
    // or more keep their days in the hours (90000000 ms give 25:00:00.000).
    static Zor::String clockTimeText(const int64_t* milliseconds, const QString& format);
    // Each text as UTF-8, in order.
    static std::vector<std::string> toStdStrings(const QStringList& texts);

private:
    QString roleText(int field) const;
    QString customParameterText(int field) const;
    QString statisticsText(int field) const;
    QString label(const char* key) const;
    QString optionalTime(const time_t* value) const;

    const zor__conversation& m_conversation;
    TimeSettings m_time;
    QString m_dateTimeFormat;
    LabelTextLookup m_labelText;
};

// Record texts as the metadata files take them: UTF-8, a missing text is empty.
QString recordText(const std::string* text);
// A participant's name and a view's comment come in the local 8-bit code page.
QString recordLocalText(const std::string* text);

} // namespace Zor::Vyr
