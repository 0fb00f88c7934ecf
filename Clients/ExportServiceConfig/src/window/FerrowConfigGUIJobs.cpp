// The main window's job management: job tabs, saving the jobs and the customer fields.

#include "window/FerrowConfigGUI.h"

namespace Zor::Vyr
{

bool FerrowConfigGUI::saveJobSettings(bool userSave)
{
    Q_UNUSED(userSave);
    return false;
}

void FerrowConfigGUI::onSaveJob()
{
    onSaveJobSettings(true);
}

void FerrowConfigGUI::onSaveJobSettings(bool userSave)
{
    saveJobSettings(userSave);
}

void FerrowConfigGUI::onDeleteJob() {}

void FerrowConfigGUI::onCopyJob() {}

void FerrowConfigGUI::onCreateJob() {}

void FerrowConfigGUI::onJobStatusChanged() {}

void FerrowConfigGUI::onJobSettingsChanged() {}

void FerrowConfigGUI::onTabColorChanged(int index, const QString& color)
{
    Q_UNUSED(index);
    Q_UNUSED(color);
}

} // namespace Zor::Vyr
