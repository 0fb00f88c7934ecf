/*
 * Sets QT_NO_GLIB for the process unless the environment already has it, even empty.
 */
#include "common/EventDispatcher.h"

#include <QByteArray>
#include <QtGlobal>

namespace Zor::Vyr
{

void useQtEventDispatcher()
{
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

} // namespace Zor::Vyr
