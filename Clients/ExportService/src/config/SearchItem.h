#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// One search criterion of a job as the service keeps it.
struct SearchItem
{
    // The field, a ModelFieldName key.
    QString field;
    // The operator as a ModelComparisionMode value (0 when the file's text is no number).
    int operatorIndex = 0;
    // The operator's name as the file holds it.
    QString operatorName;
    // The values; never empty in a stored item.
    QStringList values;

    bool operator==(const SearchItem& other) const = default;
};

// A job's criteria by field name, at most one per field.
using SearchItemMap = QMap<QString, SearchItem>;

} // namespace Zor::Vyr
