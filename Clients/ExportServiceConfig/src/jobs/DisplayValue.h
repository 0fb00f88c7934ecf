#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>

namespace Zor::Vyr
{

// One customer field as the customer-fields dialog edits it.
struct DisplayValue
{
    // The display name in the current language.
    QString text;
    // The field's label key from Global.xml.
    QString labelKey;
    // Whether the field is shown (Global.xml's Visible flag).
    bool display = false;
};

// Customer fields by field name, in key order.
using DisplayValues = QMap<QString, DisplayValue>;

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::DisplayValues)
