/*
 * Builds a time zone's tables from TZif bytes or a POSIX TZ string, then converts between instants
 * and local fields by searching them. The loaders fill a new zone through parseTzif or parsePosix
 * and drop it when parsing fails; both conversions are const and work on the finished tables.
 * typeAt settles which offset holds at an instant, from the sorted transitions or, from the last
 * one on, from the POSIX rule. localTime applies that offset and the leap correction, while
 * makeTime searches backwards: it tries the nearby offsets and keeps the instants that read as the
 * wanted time.
 */
#include "TzZone.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor
{

namespace
{

constexpr int64_t SecondsPerDay = 86400;
// Longest zone name looked up as a file.
constexpr size_t MaxNameLength = 255;
// A TZif header: magic, version, 15 reserved bytes, six counts.
constexpr size_t HeaderSize = 44;

// Rounds towards minus infinity, where C++ division rounds towards zero. Times before 1970 need
// this: second -1 divided by 86400 must give day -1, not day 0. The divisor must not be zero.
int64_t floorDiv(int64_t In_nValue, int64_t In_nDivisor)
{
    int64_t quotient = In_nValue / In_nDivisor;
    if ((In_nValue % In_nDivisor != 0) && ((In_nValue < 0) != (In_nDivisor < 0)))
        --quotient;
    return quotient;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t In_nYear, int64_t In_nMonth, int64_t In_nDay)
{
    // Counts years from March, so that a leap day is the last day of its year and the month
    // formula needs no leap case. For 1970-01-01 the year is 1969, the era 4, the year of era 369
    // and the day of year 306; the sum is 719468, which the final subtraction brings to 0.
    const int64_t year = In_nYear - (In_nMonth <= 2 ? 1 : 0);
    const int64_t era = floorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (In_nMonth + (In_nMonth > 2 ? -3 : 9)) + 2) / 5 + In_nDay - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil, using the same years that begin in March and the same 400-year
// eras of 146097 days.
void civilFromDays(int64_t In_nDays, int64_t& Out_nYear, int& Out_nMonth, int& Out_nDay)
{
    const int64_t z = In_nDays + 719468;
    const int64_t era = floorDiv(z, 146097);
    const int64_t dayOfEra = z - era * 146097;
    // Takes out the leap days before dividing by 365. The last term matters on the final day of an
    // era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month counted from March, 0 to 11. Day of year 306 gives 10, which becomes January 1; for
    // January and February the calendar year is one higher than the March-based one.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    Out_nDay = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    Out_nMonth = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    Out_nYear = yearOfEra + era * 400 + (Out_nMonth <= 2 ? 1 : 0);
}

// 2000 is a leap year and 1900 is not. The tests compare remainders with zero, so they hold for
// negative years too.
bool isLeapYear(int64_t In_nYear)
{
    return In_nYear % 4 == 0 && (In_nYear % 100 != 0 || In_nYear % 400 == 0);
}

// In_nMonth must be 1 to 12, since it indexes the table unchecked; the rule parser admits no other
// month.
int daysInMonth(int64_t In_nYear, int In_nMonth)
{
    static const int s_Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return In_nMonth == 2 && isLeapYear(In_nYear) ? 29 : s_Days[In_nMonth - 1];
}

// Weekday of a day count, 0 = Sunday (1970-01-01 was a Thursday).
int weekday(int64_t In_nDays)
{
    // Flooring keeps the result in 0..6 before 1970 as well: day -5 gives -5 + 7 + 4 = 6, a
    // Saturday.
    return static_cast<int>(In_nDays - floorDiv(In_nDays + 4, 7) * 7 + 4);
}

// Reads big-endian, the byte order of TZif. Each byte is widened before its shift so that the top
// one cannot overflow a signed int. The caller must have made sure of four readable bytes.
uint32_t readU32(const unsigned char* In_p)
{
    return (uint32_t(In_p[0]) << 24) | (uint32_t(In_p[1]) << 16) | (uint32_t(In_p[2]) << 8) | In_p[3];
}

// Version 1 times are 4 bytes and must be sign-extended: FF FF FF FF is -1, not 4294967295. Any
// other size is read as 8 bytes.
int64_t readTime(const unsigned char* In_p, size_t In_nSize)
{
    if (In_nSize == 4)
        return static_cast<int32_t>(readU32(In_p));
    return static_cast<int64_t>((uint64_t(readU32(In_p)) << 32) | readU32(In_p + 4));
}

// The counts stand in the order in which the file stores them, which differs from the order of the
// data they describe.
struct Header
{
    char version;
    uint32_t isutcnt;
    uint32_t isstdcnt;
    uint32_t leapcnt;
    uint32_t timecnt;
    uint32_t typecnt;
    uint32_t charcnt;
};

// Also checks the counts that later code relies on. At least one type means typeAt can fall back
// on m_Types[0], 256 is as many as a one-byte type index can reach, and a nonzero charcnt makes
// the abbreviation table's back() valid.
bool readHeader(const unsigned char* In_pData, size_t In_nLength, Header& Out_Header)
{
    if (In_nLength < HeaderSize || memcmp(In_pData, "TZif", 4) != 0)
        return false;
    Out_Header.version = static_cast<char>(In_pData[4]);
    Out_Header.isutcnt = readU32(In_pData + 20);
    Out_Header.isstdcnt = readU32(In_pData + 24);
    Out_Header.leapcnt = readU32(In_pData + 28);
    Out_Header.timecnt = readU32(In_pData + 32);
    Out_Header.typecnt = readU32(In_pData + 36);
    Out_Header.charcnt = readU32(In_pData + 40);
    return Out_Header.typecnt >= 1 && Out_Header.typecnt <= 256 && Out_Header.charcnt >= 1 &&
           (Out_Header.isstdcnt == 0 || Out_Header.isstdcnt == Out_Header.typecnt) &&
           (Out_Header.isutcnt == 0 || Out_Header.isutcnt == Out_Header.typecnt);
}

// Summed in 64 bits, so that large 32-bit counts cannot wrap and slip past the length checks. With
// 2 transitions, 2 types, 8 name bytes and no other records, a version 1 block takes 2 * 5 + 2 * 6
// + 8 = 30 bytes.
uint64_t blockSize(const Header& In_Header, size_t In_nTimeSize)
{
    return uint64_t(In_Header.timecnt) * (In_nTimeSize + 1) + uint64_t(In_Header.typecnt) * 6 +
           In_Header.charcnt + uint64_t(In_Header.leapcnt) * (In_nTimeSize + 4) + In_Header.isstdcnt +
           In_Header.isutcnt;
}

bool readFile(const std::string& In_sPath, std::vector<unsigned char>& Out_Data, int& Out_nError)
{
    // Non-blocking, so that a FIFO under the zone directory cannot stall the open.
    const int fd = open(In_sPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
    {
        Out_nError = errno;
        return false;
    }
    // Checked on the open descriptor, so the answer concerns the very file that is read. A
    // directory can be opened for reading too and is turned away here, and the size limit bounds
    // the allocation below.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > TzZone::s_nMaxFileSize)
    {
        Out_nError = EINVAL;
        close(fd);
        return false;
    }
    Out_Data.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < Out_Data.size())
    {
        const ssize_t got = read(fd, Out_Data.data() + done, Out_Data.size() - done);
        // A signal may interrupt a read before any data arrives; that is no end of file, so the
        // read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    close(fd);
    // The file may have shrunk since fstat, so the buffer is cut to the bytes that arrived and its
    // size can serve as the true length.
    Out_Data.resize(done);
    return true;
}

// Reads a number of In_nMinimum..In_nMaximum from the digits at In_rp.
bool readNumber(const char*& In_rp, int In_nMinimum, int In_nMaximum, int& Out_nValue)
{
    if (*In_rp < '0' || *In_rp > '9')
        return false;
    int64_t value = 0;
    while (*In_rp >= '0' && *In_rp <= '9')
    {
        value = value * 10 + (*In_rp++ - '0');
        // Tested after every digit, so even a very long run of digits stops before the 64-bit
        // value can overflow. In_rp has moved by then; callers give up on failure and do not reuse
        // it.
        if (value > In_nMaximum)
            return false;
    }
    if (value < In_nMinimum)
        return false;
    Out_nValue = static_cast<int>(value);
    return true;
}

// hh[:mm[:ss]], hours up to 167 (a week), as the tz code reads offsets and rule times.
bool readSeconds(const char*& In_rp, int32_t& Out_nSeconds)
{
    int hours = 0, minutes = 0, seconds = 0;
    if (!readNumber(In_rp, 0, 24 * 7 - 1, hours))
        return false;
    if (*In_rp == ':')
    {
        ++In_rp;
        if (!readNumber(In_rp, 0, 59, minutes))
            return false;
        if (*In_rp == ':')
        {
            ++In_rp;
            // 60 allows a leap second.
            if (!readNumber(In_rp, 0, 60, seconds))
                return false;
        }
    }
    // "5:30" gives 5 * 3600 + 30 * 60 = 19800. The largest input, 167:59:60, gives 604800, well
    // within 32 bits.
    Out_nSeconds = hours * 3600 + minutes * 60 + seconds;
    return true;
}

// The sign covers the whole value, so "-1:30" is -5400 and not -3600 + 1800.
bool readSignedSeconds(const char*& In_rp, int32_t& Out_nSeconds)
{
    bool negative = false;
    if (*In_rp == '-' || *In_rp == '+')
        negative = *In_rp++ == '-';
    if (!readSeconds(In_rp, Out_nSeconds))
        return false;
    if (negative)
        Out_nSeconds = -Out_nSeconds;
    return true;
}

// A zone abbreviation: "<...>" (letters, digits, '+', '-') or a run of characters that are no
// digit, ',', '-' or '+'; at least three characters either way.
bool readName(const char*& In_rp, std::string& Out_sName)
{
    // An unquoted name ends where its offset begins: in "CET-1CEST" the first name stops at '-'.
    // The quoted form exists for names that hold digits or signs themselves, as in "<-03>3"; the
    // brackets are not stored.
    const char* start = In_rp;
    if (*In_rp == '<')
    {
        start = ++In_rp;
        while (*In_rp && *In_rp != '>')
        {
            const char c = *In_rp;
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                  c == '-'))
                return false;
            ++In_rp;
        }
        if (*In_rp != '>')
            return false;
        Out_sName.assign(start, In_rp);
        ++In_rp;
    }
    else
    {
        while (*In_rp && !(*In_rp >= '0' && *In_rp <= '9') && *In_rp != ',' && *In_rp != '-' && *In_rp != '+')
            ++In_rp;
        Out_sName.assign(start, In_rp);
    }
    return Out_sName.size() >= 3;
}

} // namespace

std::unique_ptr<TzZone> TzZone::load(const std::string& In_sDirectory, const char* In_pName, int& Out_nError)
{
    Out_nError = 0;
    if (!In_pName)
    {
        Out_nError = EINVAL;
        return nullptr;
    }
    const char* fileName = In_pName[0] == ':' ? In_pName + 1 : In_pName;
    // Both the raw name and the one without its colon are tested for a leading slash, so ":/x" is
    // refused like "/x". A name refused here is not tried as a POSIX string either.
    if (strstr(In_pName, "..") || strchr(In_pName, '\\') || In_pName[0] == '/' || fileName[0] == '/')
    {
        Out_nError = EINVAL;
        return nullptr;
    }
    // Holds the outcome of the file attempt, which the caller receives if the POSIX reading fails
    // as well. An empty name or a lone ':' opens no file and keeps ENOENT.
    int error = ENOENT;
    if (*fileName && strlen(fileName) <= MaxNameLength)
    {
        std::vector<unsigned char> data;
        if (readFile(In_sDirectory + fileName, data, error))
        {
            if (auto zone = fromTzif(data.data(), data.size(), In_sDirectory))
                return zone;
            error = EINVAL;
        }
    }
    else if (*fileName)
        error = ENAMETOOLONG;
    // Reached also for names too long for a file, since a TZ string with rules may be longer.
    // "EST5EDT" therefore works whether or not a file of that name exists.
    if (In_pName[0] != ':')
        if (auto zone = fromPosix(In_pName, In_sDirectory))
            return zone;
    Out_nError = error;
    return nullptr;
}

// Parses into a fresh zone and returns null on failure, so half-filled tables do not reach the
// caller. Plain new is used because the constructor is private and out of reach of make_unique.
std::unique_ptr<TzZone> TzZone::fromTzif(const unsigned char* In_pData, size_t In_nLength,
                                         const std::string& In_sDirectory)
{
    std::unique_ptr<TzZone> zone(new TzZone());
    if (!In_pData || !zone->parseTzif(In_pData, In_nLength, In_sDirectory, true))
        return nullptr;
    return zone;
}

std::unique_ptr<TzZone> TzZone::fromPosix(const char* In_pText, const std::string& In_sDirectory)
{
    std::unique_ptr<TzZone> zone(new TzZone());
    if (!In_pText || !zone->parsePosix(In_pText, In_sDirectory, true))
        return nullptr;
    return zone;
}

// Stores the name's position instead of a pointer, because appending may move the string: adding
// "CET" and then "CEST" to an empty table gives positions 0 and 4. For the same reason it may run
// only while a zone is being built, before localTime hands out tm_zone pointers or typesNear
// pointers to types.
size_t TzZone::addType(int32_t In_nOffset, bool In_bDst, const std::string& In_sAbbreviation)
{
    const uint32_t at = static_cast<uint32_t>(m_Abbreviations.size());
    m_Abbreviations.append(In_sAbbreviation);
    m_Abbreviations.push_back('\0');
    m_Types.push_back(LocalType{In_nOffset, In_bDst, at});
    return m_Types.size() - 1;
}

// Expects an empty zone, since the file's type indices are used directly as positions in m_Types.
// Footer types are appended after them and so leave those indices intact. On false the tables may
// be partly filled and the zone must be discarded.
bool TzZone::parseTzif(const unsigned char* In_pData, size_t In_nLength, const std::string& In_sDirectory,
                       bool In_bUseRulesFile)
{
    Header header;
    if (!readHeader(In_pData, In_nLength, header))
        return false;
    const unsigned char* block = In_pData + HeaderSize;
    size_t timeSize = 4;
    uint64_t size = blockSize(header, 4);
    if (header.version >= '2')
    {
        // Version 2 and later repeat the data with 64-bit times after the version 1 block.
        if (size > In_nLength - HeaderSize)
            return false;
        // The cast loses nothing, as size was just found to fit in the input. With a first block
        // of 30 bytes the second header starts at 44 + 30 = 74 and its data at 118. The header
        // variable now holds the second set of counts, which everything below uses.
        const size_t second = HeaderSize + static_cast<size_t>(size);
        if (!readHeader(In_pData + second, In_nLength - second, header))
            return false;
        block = In_pData + second + HeaderSize;
        timeSize = 8;
        size = blockSize(header, 8);
    }
    // This one check covers every read up to the footer, so the loops below advance p without
    // testing bounds. It also has to precede the resize, which would otherwise take its size from
    // an unchecked count.
    const size_t available = In_nLength - static_cast<size_t>(block - In_pData);
    if (size > available)
        return false;

    const unsigned char* p = block;
    m_Transitions.resize(header.timecnt);
    for (auto& transition : m_Transitions)
    {
        transition = readTime(p, timeSize);
        p += timeSize;
    }
    // Strict order is what the binary searches in typeAt and typesNear depend on; it also rules
    // out spans of zero length.
    for (size_t i = 1; i < m_Transitions.size(); ++i)
        if (m_Transitions[i] <= m_Transitions[i - 1])
            return false;
    m_TransitionTypes.assign(p, p + header.timecnt);
    p += header.timecnt;
    // typeAt indexes m_Types with these bytes unchecked, so an index past the types has to be
    // refused here.
    for (uint8_t type : m_TransitionTypes)
        if (type >= header.typecnt)
            return false;
    for (uint32_t i = 0; i < header.typecnt; ++i, p += 6)
    {
        // Offsets beyond a day either way (RFC 8536: more than -25 and less than 26 hours) are
        // refused: no zone has them, and local times could no longer be told apart.
        const int32_t offset = static_cast<int32_t>(readU32(p));
        // The limits are -24:59:59 and +25:59:59 in seconds. The flag byte must be 0 or 1, and the
        // name position must lie inside the abbreviation table that follows the types.
        if (offset < -89999 || offset > 93599 || p[4] > 1 || p[5] >= header.charcnt)
            return false;
        m_Types.push_back(LocalType{offset, p[4] == 1, p[5]});
    }
    m_Abbreviations.assign(reinterpret_cast<const char*>(p), header.charcnt);
    // Every abbreviation ends within the table.
    if (m_Abbreviations.back() != '\0')
        m_Abbreviations.push_back('\0');
    p += header.charcnt;
    for (uint32_t i = 0; i < header.leapcnt; ++i)
    {
        const int64_t occurrence = readTime(p, timeSize);
        const int64_t correction = static_cast<int32_t>(readU32(p + timeSize));
        // Each leap second moves the correction by one; only the first record of data cut at its
        // start may carry the sum of those before it, which version 4 brought in.
        if (m_Leaps.empty()
                ? (correction != 1 && correction != -1 &&
                   (header.version < '4' || correction < -100 || correction > 100))
                : (occurrence <= m_Leaps.back().occurrence || (correction - m_Leaps.back().correction != 1 &&
                                                               correction - m_Leaps.back().correction != -1)))
            return false;
        // A leap second ends a UTC minute: an inserted one is second 60 of its minute, and after a
        // removed one the next minute starts. One elsewhere would give a local time twice, or one
        // that does not convert back to its instant. (Compared modulo 60, so no sum can overflow.)
        const bool inserted = correction > (m_Leaps.empty() ? 0 : m_Leaps.back().correction);
        // The remainder of a negative number is negative in C++, so 60 is added to bring it into
        // 0..59. As an example, a first inserted second at 78796800 with correction 1 gives 0 on
        // both sides; a second one at 94694401 with correction 2 gives 1 on both.
        auto minuteRest = [](int64_t In_nValue)
        {
            const int64_t rest = In_nValue % 60;
            return rest < 0 ? rest + 60 : rest;
        };
        if (minuteRest(occurrence) != minuteRest(correction - (inserted ? 1 : 0)))
            return false;
        m_Leaps.push_back(Leap{occurrence, correction});
        p += timeSize + 4;
    }

    if (timeSize == 8)
    {
        // The footer: a newline, a POSIX TZ string for the times after the last transition, a newline.
        const unsigned char* footer = block + size;
        const unsigned char* end = In_pData + In_nLength;
        if (footer < end && *footer == '\n')
        {
            // Without the closing newline, or with nothing between the two, the zone simply gets
            // no rule and its last transition's type stays in force.
            const unsigned char* close =
                static_cast<const unsigned char*>(memchr(footer + 1, '\n', end - footer - 1));
            if (close && close > footer + 1)
            {
                const std::string rule(footer + 1, close);
                TzZone parsed;
                // A footer the tz code cannot read is ignored, as the tz code does.
                if (rule.find('\0') == std::string::npos &&
                    parsed.parsePosix(rule.c_str(), In_sDirectory, In_bUseRulesFile))
                {
                    // The rule was parsed into a separate zone, so a footer that fails halfway
                    // leaves no stray types here. Its indices refer to that zone's types, hence
                    // both types are added to this zone and the copied indices replaced.
                    const LocalType& standard = parsed.m_Types[parsed.m_Rule.standard];
                    m_Rule = parsed.m_Rule;
                    m_Rule.standard = addType(standard.utoff, standard.isdst,
                                              parsed.m_Abbreviations.c_str() + standard.abbreviation);
                    if (m_Rule.hasDaylight)
                    {
                        const LocalType& daylight = parsed.m_Types[parsed.m_Rule.daylight];
                        m_Rule.daylight = addType(daylight.utoff, daylight.isdst,
                                                  parsed.m_Abbreviations.c_str() + daylight.abbreviation);
                    }
                    m_bHasRule = true;
                }
            }
        }
    }
    return true;
}

// Moves p through the text once, from left to right, and sets m_bHasRule only where the whole
// string has been accepted. "CET-1CEST,M3.5.0,M10.5.0/3" yields a standard offset of 3600, a
// daylight offset of 7200 and an end time of 03:00.
bool TzZone::parsePosix(const char* In_pText, const std::string& In_sDirectory, bool In_bUseRulesFile)
{
    const char* p = In_pText;
    std::string standardName, daylightName;
    int32_t standardOffset = 0;
    if (!readName(p, standardName) || !readSignedSeconds(p, standardOffset))
        return false;
    // POSIX offsets count west of Greenwich.
    m_Rule.standard = addType(-standardOffset, false, standardName);
    m_Rule.hasDaylight = false;
    if (*p == '\0')
    {
        m_bHasRule = true;
        return true;
    }
    if (!readName(p, daylightName))
        return false;
    // Without an offset of its own, daylight time is one hour ahead of standard time. The value
    // still counts westwards, so the hour is subtracted: "EST5EDT" goes from 18000 to 14400 and is
    // stored as -14400.
    int32_t daylightOffset = standardOffset - 3600;
    if (*p != ',' && *p != ';' && *p != '\0' && !readSignedSeconds(p, daylightOffset))
        return false;
    m_Rule.daylight = addType(-daylightOffset, true, daylightName);
    m_Rule.hasDaylight = true;

    // Declared outside the block because p may point into it until the last rule date has been
    // read.
    std::string defaultRules;
    if (*p == '\0')
    {
        // No transition rules: those of "posixrules" when it has some, else the built-in ones.
        defaultRules = s_pDefaultRules;
        if (In_bUseRulesFile)
        {
            std::vector<unsigned char> data;
            int error = 0;
            if (readFile(In_sDirectory + "posixrules", data, error))
            {
                TzZone rules;
                // The rules file may not send us looking for itself.
                if (rules.parseTzif(data.data(), data.size(), In_sDirectory, false) && rules.m_bHasRule &&
                    rules.m_Rule.hasDaylight)
                {
                    // Just the dates and their times of day are taken over; offsets and names
                    // remain those of the TZ string.
                    m_Rule.start = rules.m_Rule.start;
                    m_Rule.end = rules.m_Rule.end;
                    m_bHasRule = true;
                    return true;
                }
            }
        }
        p = defaultRules.c_str();
    }
    if (*p != ',' && *p != ';')
        return false;
    ++p;
    for (RuleDate* date : {&m_Rule.start, &m_Rule.end})
    {
        if (date == &m_Rule.end)
        {
            if (*p != ',')
                return false;
            ++p;
        }
        // A date without "/time" changes at 02:00 local time. Fields that the date's kind does not
        // use are left at zero.
        date->time = 2 * 3600;
        date->day = date->week = date->month = 0;
        if (*p == 'J')
        {
            ++p;
            date->kind = 'J';
            if (!readNumber(p, 1, 365, date->day))
                return false;
        }
        else if (*p == 'M')
        {
            ++p;
            date->kind = 'M';
            if (!readNumber(p, 1, 12, date->month) || *p++ != '.' || !readNumber(p, 1, 5, date->week) ||
                *p++ != '.' || !readNumber(p, 0, 6, date->day))
                return false;
        }
        else
        {
            date->kind = 'N';
            if (!readNumber(p, 0, 365, date->day))
                return false;
        }
        if (*p == '/')
        {
            ++p;
            if (!readSignedSeconds(p, date->time))
                return false;
        }
    }
    // Text after the second date makes the whole string invalid.
    if (*p != '\0')
        return false;
    m_bHasRule = true;
    return true;
}

// In_nOffset must be the offset in force just before the change, as rule times are given on that
// clock. M3.2.0 in 2024: March 1 is a Friday (5), so the day is 1 + (0 - 5 + 7) % 7 + 7 = 10, and
// 02:00 at offset -18000 is 07:00 UTC on March 10.
int64_t TzZone::ruleTransition(const RuleDate& In_Date, int64_t In_nYear, int32_t In_nOffset)
{
    int64_t day = 0;
    if (In_Date.kind == 'J')
    {
        // Day 1..365; February 29 is never counted.
        day = daysFromCivil(In_nYear, 1, 1) + In_Date.day - 1;
        // Day 60 means March 1 in every year. In a leap year that is one day further on, as are
        // the days after it.
        if (isLeapYear(In_nYear) && In_Date.day >= 60)
            ++day;
    }
    else if (In_Date.kind == 'N')
        day = daysFromCivil(In_nYear, 1, 1) + In_Date.day;
    else
    {
        const int64_t first = daysFromCivil(In_nYear, In_Date.month, 1);
        int dayOfMonth = 1 + (In_Date.day - weekday(first) + 7) % 7 + (In_Date.week - 1) * 7;
        // Week 5 stands for the last such weekday, so a day past the month's end steps back.
        // M10.5.0 in 2024 first gives 1 + 5 + 28 = 34 and then 27.
        while (dayOfMonth > daysInMonth(In_nYear, In_Date.month))
            dayOfMonth -= 7;
        day = first + dayOfMonth - 1;
    }
    return day * SecondsPerDay + In_Date.time - In_nOffset;
}

bool TzZone::ruleDaylightAt(int64_t In_nTime) const
{
    if (!m_Rule.hasDaylight)
        return false;
    const int32_t standard = m_Types[m_Rule.standard].utoff;
    const int32_t daylight = m_Types[m_Rule.daylight].utoff;
    int64_t year;
    int month, day;
    civilFromDays(floorDiv(In_nTime + standard, SecondsPerDay), year, month, day);
    // The neighbouring years are needed because a daylight period may cross New Year. With a start
    // in October and an end in April, a January instant lies in the period that began in the
    // previous year. The start belongs to the period, the end does not.
    for (int64_t y = year - 1; y <= year + 1; ++y)
    {
        const int64_t start = ruleTransition(m_Rule.start, y, standard);
        int64_t end = ruleTransition(m_Rule.end, y, daylight);
        // Southern hemisphere: daylight time runs into the next year.
        if (end <= start)
            end = ruleTransition(m_Rule.end, y + 1, daylight);
        if (In_nTime >= start && In_nTime < end)
            return true;
    }
    return false;
}

// The rule takes over from the last transition itself, so that transition's own type counts only
// in zones without a rule. Before the first transition type 0 applies. Otherwise the latest
// transition at or before the instant decides: with transitions at 100 and 200, both 100 and 150
// use entry 0.
const TzZone::LocalType& TzZone::typeAt(int64_t In_nTime) const
{
    if (m_bHasRule && (m_Transitions.empty() || In_nTime >= m_Transitions.back()))
        return m_Types[ruleDaylightAt(In_nTime) ? m_Rule.daylight : m_Rule.standard];
    if (m_Transitions.empty() || In_nTime < m_Transitions.front())
        return m_Types[0];
    const auto after = std::upper_bound(m_Transitions.begin(), m_Transitions.end(), In_nTime);
    return m_Types[m_TransitionTypes[static_cast<size_t>(after - m_Transitions.begin()) - 1]];
}

// The latest leap second at or before the instant supplies the running total; before the first one
// it is 0. Out_pHit may be null. It becomes true just at the occurrence itself, and then only if
// the total rose there, as a removed second has no instant of its own.
int64_t TzZone::leapCorrection(int64_t In_nTime, bool* Out_pHit) const
{
    if (Out_pHit)
        *Out_pHit = false;
    const auto after = std::upper_bound(m_Leaps.begin(), m_Leaps.end(), In_nTime,
                                        [](int64_t t, const Leap& leap) { return t < leap.occurrence; });
    if (after == m_Leaps.begin())
        return 0;
    const size_t i = static_cast<size_t>(after - m_Leaps.begin()) - 1;
    const int64_t correction = m_Leaps[i].correction;
    if (Out_pHit)
        *Out_pHit =
            In_nTime == m_Leaps[i].occurrence && (i == 0 ? 0 : m_Leaps[i - 1].correction) < correction;
    return correction;
}

bool TzZone::localTime(int64_t In_nTime, tm& Out_Fields) const
{
    // Far beyond any calendar year that fits the fields.
    constexpr int64_t Limit = INT64_C(1) << 60;
    if (In_nTime > Limit || In_nTime < -Limit)
        return false;
    const LocalType& type = typeAt(In_nTime);
    bool hit = false;
    // An inserted leap second already carries the new correction and so reads as the second before
    // it; tm_sec below adds the one back. With offset 0 and a first leap second at 78796800, that
    // instant gives 23:59:59 here and 23:59:60 in the fields, and the next gives 00:00:00.
    const int64_t seconds = In_nTime - leapCorrection(In_nTime, &hit) + type.utoff;
    const int64_t days = floorDiv(seconds, SecondsPerDay);
    const int64_t rest = seconds - days * SecondsPerDay;
    int64_t year;
    int month, day;
    civilFromDays(days, year, month, day);
    // Tested in 64 bits before narrowing, and before the first write, so a refused instant leaves
    // Out_Fields as it was.
    if (year - 1900 > INT_MAX || year - 1900 < INT_MIN)
        return false;
    Out_Fields.tm_year = static_cast<int>(year - 1900);
    Out_Fields.tm_mon = month - 1;
    Out_Fields.tm_mday = day;
    Out_Fields.tm_hour = static_cast<int>(rest / 3600);
    Out_Fields.tm_min = static_cast<int>(rest / 60 % 60);
    Out_Fields.tm_sec = static_cast<int>(rest % 60) + (hit ? 1 : 0);
    Out_Fields.tm_wday = weekday(days);
    Out_Fields.tm_yday = static_cast<int>(days - daysFromCivil(year, 1, 1));
    Out_Fields.tm_isdst = type.isdst ? 1 : 0;
    Out_Fields.tm_gmtoff = type.utoff;
    Out_Fields.tm_zone = m_Abbreviations.c_str() + type.abbreviation;
    return true;
}

// Gathers the candidates that makeTime tries. The pointers lead into m_Types, which no longer
// changes once the zone is loaded.
std::vector<const TzZone::LocalType*> TzZone::typesNear(int64_t In_nLocal) const
{
    // A year and two days either side: every offset a local time could carry, and the ones the
    // adjustment for a contradicting daylight flag looks at first.
    const int64_t margin = 368 * SecondsPerDay;
    std::vector<std::pair<int64_t, const LocalType*>> found;
    // Types equal in offset and daylight flag become one entry with the smallest distance. Their
    // names may differ, which does not matter here because makeTime compares just those two
    // values.
    auto note = [&](int64_t In_nDistance, const LocalType* In_pType)
    {
        for (auto& entry : found)
            if (entry.second->utoff == In_pType->utoff && entry.second->isdst == In_pType->isdst)
            {
                entry.first = std::min(entry.first, In_nDistance);
                return;
            }
        found.emplace_back(In_nDistance, In_pType);
    };
    // Zero inside the span, otherwise the gap to its nearer end. In_nLocal is local time while the
    // spans are in UTC, so the result may be off by an offset; it serves to order the candidates,
    // not to decide which one applies.
    auto distance = [&](int64_t In_nFrom, int64_t In_nTo)
    {
        if (In_nLocal < In_nFrom)
            return In_nFrom - In_nLocal;
        return In_nLocal >= In_nTo ? In_nLocal - In_nTo : 0;
    };
    const int64_t low = In_nLocal - margin;
    const int64_t high = In_nLocal + margin;
    const bool ruleRegion = m_bHasRule && (m_Transitions.empty() || high >= m_Transitions.back());
    if (!m_Transitions.empty())
    {
        if (low < m_Transitions.front())
            note(distance(INT64_MIN, m_Transitions.front()), &m_Types[0]);
        auto it = std::upper_bound(m_Transitions.begin(), m_Transitions.end(), low);
        // Step back one entry, because the transition before low is the one still in force at low.
        size_t i = static_cast<size_t>(it - m_Transitions.begin());
        if (i > 0)
            --i;
        for (; i < m_Transitions.size() && m_Transitions[i] <= high; ++i)
        {
            const int64_t until = i + 1 < m_Transitions.size() ? m_Transitions[i + 1] : INT64_MAX;
            // The last transition's span belongs to the rule, whose types are added further down;
            // this mirrors the choice in typeAt.
            if (ruleRegion && i + 1 == m_Transitions.size())
                continue;
            note(distance(m_Transitions[i], until), &m_Types[m_TransitionTypes[i]]);
        }
    }
    else if (!m_bHasRule)
        note(0, &m_Types[0]);
    if (ruleRegion)
    {
        const int64_t from = m_Transitions.empty() ? INT64_MIN : m_Transitions.back();
        note(distance(from, INT64_MAX), &m_Types[m_Rule.standard]);
        if (m_Rule.hasDaylight)
            note(distance(from, INT64_MAX), &m_Types[m_Rule.daylight]);
    }
    // The stable sort keeps the order of entry for equal distances, so the standard type stays
    // ahead of the daylight type where both come from the rule.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& In_Left, const auto& In_Right)
                     { return In_Left.first < In_Right.first; });
    std::vector<const LocalType*> types;
    for (const auto& entry : found)
        types.push_back(entry.second);
    return types;
}

// Computes the asked-for time as if it were UTC, tries the nearby offsets on it, and picks among
// the instants that read back as that time. The chosen instant then goes through localTime, which
// produces the normalised fields.
bool TzZone::makeTime(tm& InOut_Fields, int64_t& Out_nTime) const
{
    // Months outside 0..11 carry into the year: 13 becomes February of the next year and -1
    // December of the one before. Days, hours, minutes and seconds need no such step, since their
    // excess simply adds up in local.
    int64_t year = int64_t(InOut_Fields.tm_year) + 1900 + floorDiv(InOut_Fields.tm_mon, 12);
    const int64_t month = InOut_Fields.tm_mon - floorDiv(InOut_Fields.tm_mon, 12) * 12;
    const int64_t local = (daysFromCivil(year, month + 1, 1) + InOut_Fields.tm_mday - 1) * SecondsPerDay +
                          int64_t(InOut_Fields.tm_hour) * 3600 + int64_t(InOut_Fields.tm_min) * 60 +
                          InOut_Fields.tm_sec;
    // Puts back the leap seconds that localTime takes out. The inner lookup is needed because leap
    // records are stored in time that already includes earlier leap seconds. With corrections 1
    // and then 2 from 94694401, nominal 94694400 first gives 94694401, and there the correction is
    // 2, so the answer is 94694402.
    auto instant = [&](int32_t In_nOffset)
    {
        const int64_t nominal = local - In_nOffset;
        return nominal + leapCorrection(nominal + leapCorrection(nominal, nullptr), nullptr);
    };

    // The local time an instant reads as, in seconds. An inserted leap second reads as the second
    // after the one before it; where that is second 60, no fields in range name it (second 60
    // asked for is the next minute's start, as in the tz code), so it is no answer.
    auto readsAs = [&](int64_t In_nTime) -> std::optional<int64_t>
    {
        bool hit = false;
        const int64_t seconds = In_nTime - leapCorrection(In_nTime, &hit) + typeAt(In_nTime).utoff;
        if (!hit)
            return seconds;
        if (seconds - floorDiv(seconds, 60) * 60 == 59)
            return std::nullopt;
        return seconds + 1;
    };

    const std::vector<const LocalType*> near = typesNear(local);
    // Every instant whose local time is the one asked for, earliest first. An offset's instant
    // may fall beside a removed leap second and read as another second; an inserted one just
    // before it reads as the same second where the offset is no whole number of minutes.
    std::vector<std::pair<int64_t, bool>> solutions;
    for (const LocalType* type : near)
    {
        const int64_t first = instant(type->utoff);
        for (const int64_t t : {first - 1, first})
        {
            // An offset counts only if it is in force at the instant it leads to. Under
            // EST5EDT,M3.2.0,M11.1.0, 01:30 on 2024-11-03 has two answers, 05:30 and 06:30 UTC.
            // 02:30 on 2024-03-10 has none, as each offset leads to an instant where the other
            // applies.
            const LocalType& actual = typeAt(t);
            if (actual.utoff == type->utoff && readsAs(t) == local &&
                std::find_if(solutions.begin(), solutions.end(),
                             [&](const auto& s) { return s.first == t; }) == solutions.end())
                solutions.emplace_back(t, actual.isdst);
        }
    }
    // Puts the earliest first, so an open flag resolves a repeated local time to its first
    // occurrence, 05:30 UTC in the example above.
    std::sort(solutions.begin(), solutions.end());

    bool found = false;
    int64_t t = 0;
    if (InOut_Fields.tm_isdst < 0)
    {
        // A local time skipped by a transition has no answer when the flag leaves it open.
        if (!solutions.empty())
        {
            t = solutions.front().first;
            found = true;
        }
    }
    else
    {
        const bool daylight = InOut_Fields.tm_isdst > 0;
        for (const auto& solution : solutions)
            if (solution.second == daylight)
            {
                t = solution.first;
                found = true;
                break;
            }
        if (!found)
        {
            // The fields were made with an offset of the asked kind that does not apply at that
            // time: read them with that offset, so the answer is shifted by the difference.
            std::vector<const LocalType*> kinds = near;
            // Adds the zone's whole type list, last entry first, for zones that have used the
            // asked kind at some time but not near this date. If no type has that kind, nothing is
            // found and the call fails.
            for (auto it = m_Types.rbegin(); it != m_Types.rend(); ++it)
                kinds.push_back(&*it);
            for (const LocalType* type : kinds)
            {
                if (type->isdst != daylight)
                    continue;
                const int64_t candidate = instant(type->utoff);
                // Accepts the instant where the opposite kind is in force, which is the
                // contradiction being resolved. Noon on July 1 with flag 0 under the same rule is
                // read at -18000 as 17:00 UTC and comes back as 13:00 daylight time.
                if (typeAt(candidate).isdst != daylight)
                {
                    t = candidate;
                    found = true;
                    break;
                }
            }
        }
    }
    // A separate copy, so that the caller's fields stay unchanged if no instant was found or its
    // year does not fit.
    tm normalised{};
    if (!found || !localTime(t, normalised))
        return false;
    InOut_Fields = normalised;
    Out_nTime = t;
    return true;
}

} // namespace Zor
