#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace Zor
{

// The rules of one time zone, read from a TZif file (RFC 8536, versions 1 to 4, with the POSIX TZ
// rule of its footer) or from a POSIX TZ string, with the two conversions of the IANA tz code:
// an instant broken down into local fields, and local fields turned into an instant.
class TzZone
{
public:
    // Largest TZif file read; real ones stay far below it.
    static constexpr size_t s_nMaxFileSize = 1024 * 1024;
    // Default daylight rules for a POSIX TZ string without any (when "posixrules" gives none).
    static constexpr const char* s_pDefaultRules = ",M3.2.0,M11.1.0";

    // Loads a zone as the tz code does: the file In_pName (a leading ':' skipped) under In_pDirectory
    // (which ends with '/' or is empty), else, unless the name begins with ':', the name read as a
    // POSIX TZ string. On failure answers null and an errno value in Out_nError. Names with "..", a
    // leading '/' or a backslash are refused before any file is opened (EINVAL).
    static std::unique_ptr<TzZone> load(const std::string& In_sDirectory, const char* In_pName,
                                        int& Out_nError);
    // A zone from the bytes of a TZif file; null when they are no valid TZif data. In_sDirectory is
    // where a footer rule without transition rules looks for "posixrules".
    static std::unique_ptr<TzZone> fromTzif(const unsigned char* In_pData, size_t In_nLength,
                                            const std::string& In_sDirectory = std::string());
    // A zone from a POSIX TZ string; null when it is none.
    static std::unique_ptr<TzZone> fromPosix(const char* In_pText,
                                             const std::string& In_sDirectory = std::string());

    // Breaks In_nTime (seconds since 1970, UTC) down into local fields, with tm_isdst, tm_gmtoff and
    // tm_zone (pointing into this zone, valid while it lives); false when the year does not fit.
    bool localTime(int64_t In_nTime, tm& Out_Fields) const;
    // Normalises the local fields and answers the instant they name (tm_isdst: negative = from the
    // rules, 0 = standard, positive = daylight time; a flag that contradicts the rules shifts the time
    // by the difference, as the tz code does). False, fields unchanged, for a local time skipped by a
    // transition when tm_isdst is negative, or when the fields are out of range.
    bool makeTime(tm& InOut_Fields, int64_t& Out_nTime) const;

private:
    struct LocalType
    {
        int32_t utoff;
        bool isdst;
        uint32_t abbreviation;
    };
    struct Leap
    {
        int64_t occurrence;
        int64_t correction;
    };
    struct RuleDate
    {
        // 'J': Julian day 1..365 without Feb 29; 'N': zero-based day 0..365; 'M': month.week.day.
        char kind;
        int day;
        int week;
        int month;
        int32_t time;
    };
    struct PosixRule
    {
        // Index of the standard and the daylight type in m_Types.
        size_t standard;
        size_t daylight;
        bool hasDaylight;
        RuleDate start;
        RuleDate end;
    };

    TzZone() = default;

    // With In_bUseRulesFile false a string without transition rules takes the built-in ones.
    bool parsePosix(const char* In_pText, const std::string& In_sDirectory, bool In_bUseRulesFile);
    bool parseTzif(const unsigned char* In_pData, size_t In_nLength, const std::string& In_sDirectory,
                   bool In_bUseRulesFile);
    size_t addType(int32_t In_nOffset, bool In_bDst, const std::string& In_sAbbreviation);
    // The type in effect at In_nTime.
    const LocalType& typeAt(int64_t In_nTime) const;
    // Whether the rule has daylight time at In_nTime.
    bool ruleDaylightAt(int64_t In_nTime) const;
    // The instant in UTC at which the rule date falls in In_nYear, read with the offset In_nOffset.
    static int64_t ruleTransition(const RuleDate& In_Date, int64_t In_nYear, int32_t In_nOffset);
    // Leap-second correction in effect at In_nTime, and whether In_nTime is a positive leap second.
    int64_t leapCorrection(int64_t In_nTime, bool* Out_pHit) const;
    // The offsets that may apply to local times near In_nLocal, nearest in time first.
    std::vector<const LocalType*> typesNear(int64_t In_nLocal) const;

    std::vector<int64_t> m_Transitions;
    std::vector<uint8_t> m_TransitionTypes;
    std::vector<LocalType> m_Types;
    std::string m_Abbreviations;
    std::vector<Leap> m_Leaps;
    bool m_bHasRule = false;
    PosixRule m_Rule{};
};

} // namespace Zor
