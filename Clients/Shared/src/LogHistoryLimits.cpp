/*
 * Turns log history settings from text into numbers: an age written as "years;months;days" and a
 * size in megabytes. Both use parseLogHistoryCount, which takes digits only, so a sign or a
 * decimal point makes the text invalid.
 */
#include <Zor/Vyr/LogHistoryLimits.h>

#include <QStringList>

#include <algorithm>
#include <limits>

namespace Zor::Vyr
{

bool parseLogHistoryCount(const QString& text, qint64* value)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() ||
        !std::all_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isDigit(); }))
        return false;
    bool ok = false;
    // Too large a number is clamped, not refused: "99999999999999999999" gives the qint64 maximum
    // and still returns true.
    const qulonglong number = trimmed.toULongLong(&ok);
    const qulonglong limit = static_cast<qulonglong>(std::numeric_limits<qint64>::max());
    *value = !ok || number > limit ? std::numeric_limits<qint64>::max() : static_cast<qint64>(number);
    return true;
}

LogHistoryAge logHistoryAgeLimit(const QVariant& text, bool* ok)
{
    const QStringList parts = text.toString().split(QLatin1Char(';'));
    LogHistoryAge age;
    qint64 values[3] = {};
    bool valid = parts.size() == 3;
    for (int i = 0; valid && i < 3; ++i)
        // Far beyond any real setting; keeps the date arithmetic within QDateTime's range.
        valid = parseLogHistoryCount(parts[i], &values[i]) && values[i] <= 4000000;
    // The age is filled only when all three parts pass: "1;6;0" gives one year and six months,
    // while "1;6;x" leaves the default age untouched.
    if (valid)
    {
        age.years = static_cast<int>(values[0]);
        age.months = static_cast<int>(values[1]);
        age.days = static_cast<int>(values[2]);
    }
    if (ok)
        *ok = valid;
    return age;
}

qint64 logHistoryMegabytes(const QVariant& text, bool* ok)
{
    qint64 count = 0;
    const bool valid = parseLogHistoryCount(text.toString(), &count);
    if (ok)
        *ok = valid;
    // A clamped count is valid too, so a caller converting it to bytes has to mind overflow.
    return valid ? count : s_nDefaultLogHistoryMegabytes;
}

} // namespace Zor::Vyr
