#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace Zor::Vyr
{

// The entries of a translated combo box or item model: a label key and the entry's data, in
// display order.
using LabelItems = QList<QPair<QString, QVariant>>;

} // namespace Zor::Vyr
