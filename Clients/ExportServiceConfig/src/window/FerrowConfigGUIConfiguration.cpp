// The main window's files shared with the service: setup and field files, the job configuration
// with its side files, and saving it.

#include "window/FerrowConfigGUI.h"

namespace Zor::Vyr
{

void FerrowConfigGUI::readSetupFile() {}

void FerrowConfigGUI::readGlobalFile() {}

void FerrowConfigGUI::loadConfiguration(bool createJobIfMissing)
{
    Q_UNUSED(createJobIfMissing);
}

void FerrowConfigGUI::serviceConfigurationFile() {}

bool FerrowConfigGUI::saveConfiguration(bool showResult)
{
    Q_UNUSED(showResult);
    return false;
}

void FerrowConfigGUI::onOpenConfigurationFile() {}

void FerrowConfigGUI::onSaveConfigurationFileAs() {}

void FerrowConfigGUI::onSaveConfiguration()
{
    saveConfiguration(true);
}

} // namespace Zor::Vyr
