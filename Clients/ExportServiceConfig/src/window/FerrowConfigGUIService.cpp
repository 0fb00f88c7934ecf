// The main window's service control and log viewer.

#include "window/FerrowConfigGUI.h"

namespace Zor::Vyr
{

void FerrowConfigGUI::onStartService() {}

void FerrowConfigGUI::onStopService() {}

void FerrowConfigGUI::onStatusService() {}

void FerrowConfigGUI::onReloadLogFile() {}

void FerrowConfigGUI::onSearchLogFile() {}

void FerrowConfigGUI::onLogSearchResultSelected(QListWidgetItem* item)
{
    Q_UNUSED(item);
}

} // namespace Zor::Vyr
