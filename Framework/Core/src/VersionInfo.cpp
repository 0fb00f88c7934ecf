/*
 * Turns version numbers into dotted text and back.
 */
#include <Zor/Vyr/VersionInfo.h>

#include <QStringList>

namespace Zor::Vyr
{

QString VersionInfo::toString(uint32_t high, uint32_t low, uint32_t build)
{
    // Widths are minimums: 1, 2, 3 gives " 1.02.03", and a longer number is not cut.
    return QStringLiteral("%1.%2.%3")
        .arg(high, 2, 10, QLatin1Char(' '))
        .arg(low, 2, 10, QLatin1Char('0'))
        .arg(build, 2, 10, QLatin1Char('0'));
}

QString VersionInfo::toString(const VersionType& version)
{
    return toString(version.high, version.low, version.build);
}

VersionType VersionInfo::fromString(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    uint32_t numbers[3] = {0, 0, 0};
    // Parts after the third are ignored; missing or non-numeric ones count as 0, so "4.x" gives 4,
    // 0, 0.
    for (qsizetype i = 0; i < 3 && i < parts.size(); ++i)
    {
        bool ok = false;
        const uint value = parts[i].toUInt(&ok, 10);
        numbers[i] = ok ? value : 0;
    }
    return VersionType(numbers[0], numbers[1], numbers[2]);
}

} // namespace Zor::Vyr
