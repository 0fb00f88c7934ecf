#pragma once

namespace Zor::Vyr
{

// Every thread of the process runs Qt's own event dispatcher instead of GLib's: it wakes a thread
// once for a burst of events posted to it, where GLib's writes its wake-up descriptor for each (a
// download's data, posted every few kilobytes, and every step between the service's threads).
// An administrator's QT_NO_GLIB stands. Call before the application object exists.
void useQtEventDispatcher();

} // namespace Zor::Vyr
