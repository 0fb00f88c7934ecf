/*
 * Lets a spin box over whole seconds show and accept text such as "01:02:03". parseDuration()
 * decides for both validate() and valueFromText() what a complete duration is, so the two cannot
 * disagree.
 */
#include "jobs/DurationEdit.h"

#include <QRegularExpression>

#include <limits>

namespace Zor::Vyr
{

namespace
{

// Seconds of "h:mm:ss"; -1 when the text is no complete duration within the spin box's range.
qint64 parseDuration(const QString& text)
{
    static const QRegularExpression s_full(QStringLiteral("^\\s*(\\d{1,6}):([0-5]\\d):([0-5]\\d)\\s*$"));
    const QRegularExpressionMatch match = s_full.match(text);
    if (!match.hasMatch())
        return -1;
    // "1:02:03" gives 3600 + 120 + 3 = 3723. Six hour digits can reach 3599996400 seconds, more
    // than an int holds, hence the 64-bit sum and the range check after it.
    const qint64 seconds = match.captured(1).toLongLong() * 3600 + match.captured(2).toLongLong() * 60 +
                           match.captured(3).toLongLong();
    return seconds <= std::numeric_limits<int>::max() ? seconds : -1;
}

} // namespace

DurationEdit::DurationEdit(QWidget* parent) : QSpinBox(parent)
{
    setRange(0, std::numeric_limits<int>::max());
    setSingleStep(1);
}

QString DurationEdit::format(int seconds)
{
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString DurationEdit::textFromValue(int value) const
{
    return format(value);
}

int DurationEdit::valueFromText(const QString& text) const
{
    const qint64 seconds = parseDuration(text);
    // Text that is not a complete duration leaves the current value as it is.
    return seconds < 0 ? value() : static_cast<int>(seconds);
}

QValidator::State DurationEdit::validate(QString& input, int&) const
{
    if (parseDuration(input) >= 0)
        return QValidator::Acceptable;
    // Allows unfinished typing such as "12:" or "1:7"; letters or a third colon are refused at
    // once.
    static const QRegularExpression s_partial(QStringLiteral("^\\s*\\d{0,6}(:\\d{0,2}(:\\d{0,2})?)?\\s*$"));
    return s_partial.match(input).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

} // namespace Zor::Vyr
