#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// One search criterion as a search row reports it to its job.
struct SearchCriteriaItem
{
    // The field key (a ModelFieldName key): the row's object name.
    QString field;
    // The ModelComparisionMode value of the chosen operator; 0 when inactive.
    int operatorIndex = 0;
    // The operator's text as shown, in the current language.
    QString operatorName;
    // The values of the editor page shown.
    QStringList values;
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::SearchCriteriaItem)
