#pragma once

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace Zor::Vyr
{

// Settings by key (a setting's key is the object name of the widget that edits it).
using QSettingsMap = QMap<QString, QVariant>;

} // namespace Zor::Vyr
