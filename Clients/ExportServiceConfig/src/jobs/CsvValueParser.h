#pragma once

#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// Turns the text of a separated-value file into a clean list of values.
class CsvValueParser
{
public:
    // Splits at every occurrence of the separator (case-sensitive; an empty separator keeps the
    // text whole), trims ASCII white space from both ends of every part, drops empty parts and duplicates,
    // and sorts the rest case-sensitively.
    static QStringList parse(const QString& text, const QString& separator);
};

} // namespace Zor::Vyr
