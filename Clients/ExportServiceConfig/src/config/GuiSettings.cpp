#include "config/GuiSettings.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/SharedFiles.h>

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
        // QSettings writes the file anew with the mode of the one it replaces: an old file that
        // lacks the data folder's group rights (made under the umask) gets them from its owner.
        // A missing file stays missing until the first save (which gives it those rights).
        (void)SharedFiles::giveFolderGroupAccess(file);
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
