#include "config/GuiSettings.h"

#include "config/DataFolder.h"

#include <QDir>

#include <memory>

namespace Zor::Vyr
{

namespace
{

std::unique_ptr<QSettings>& settingsHolder()
{
    static std::unique_ptr<QSettings> s_settings;
    return s_settings;
}

} // namespace

QSettings& guiSettings()
{
    auto& settings = settingsHolder();
    if (!settings)
    {
        const QString file = QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.FerrowConfig.ini"));
        settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
    return *settings;
}

#ifdef ZOR_TESTING
void resetGuiSettingsForTest()
{
    settingsHolder().reset();
}
#endif

} // namespace Zor::Vyr
