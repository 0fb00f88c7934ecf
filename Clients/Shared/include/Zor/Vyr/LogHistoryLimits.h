#pragma once

#include <QVariant>

namespace Zor::Vyr
{

// How the service reads its two history-log limits of the job configuration; the configuration
// program shows an invalid value as the service would use it.
struct LogHistoryAge
{
    int years = 0;
    int months = 1;
    int days = 0;
    bool operator==(const LogHistoryAge& other) const = default;
};

// Default of MaxLogHistorySize, in megabytes.
constexpr qint64 s_nDefaultLogHistoryMegabytes = 100;

// "DeleteHistoryLoggingAfter": three whole numbers >= 0 separated by ";"; the default (0;1;0)
// for any other text, with ok false.
LogHistoryAge logHistoryAgeLimit(const QVariant& text, bool* ok = nullptr);
// A whole number >= 0 of digits only (blanks around it allowed), capped at the largest qint64;
// false for any other text.
bool parseLogHistoryCount(const QString& text, qint64* value);
// "MaxLogHistorySize": a whole number of megabytes (0 allowed, blanks around it too); the default
// for any other text, with ok false. Very large numbers give the largest qint64.
qint64 logHistoryMegabytes(const QVariant& text, bool* ok = nullptr);

} // namespace Zor::Vyr
