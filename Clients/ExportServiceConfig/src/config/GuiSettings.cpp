#include "config/GuiSettings.h"

#include "config/DataFolder.h"

#include <Zor/Vyr/SharedFiles.h>

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

namespace Zor::Vyr
{

namespace
{

// QSettings writes the file anew with the mode of the file it replaces, or under the umask when
// there is none (0644 under 022: other desktop users of the group could not save theirs). A new
// file is made here first with the data folder's group rights; an old one that lacks them gets
// them from its owner.
void prepareSharedFile(const QString& path)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0)
        return; // a folder this user may only read: QSettings reads what is there
    (void)SharedFiles::giveFolderGroupAccess(fd, path);
    ::close(fd);
}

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
        prepareSharedFile(file);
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
