#pragma once

#include <QDateTime>
#include <QString>

namespace Zor::Vyr
{

// Checks a date-time pattern as QDateTime formats it: letters outside single quotes that are no
// field of a date or time are printed as they stand ("qq" prints "qq"), which is rarely what was
// meant.
namespace DateTimeFormat
{

// The letters of the pattern that are no date or time field, each once, in the order they
// appear; empty when every letter is one.
QString unknownLetters(const QString& format);
// True when the pattern holds at least one date or time field.
bool hasField(const QString& format);
// What is wrong with the pattern in the current language, naming what it would print at `now`;
// empty when nothing is.
QString problem(const QString& format, const QDateTime& now);

} // namespace DateTimeFormat

} // namespace Zor::Vyr
