// The program's own settings file. QSettings works on a copy in a folder of this user's own: at
// its file's name it would write through a link, and it makes the file with the writer's own
// group. The copy and the data folder's file are kept alike here, never through a link.

#include "config/GuiSettings.h"

#include "config/DataFolder.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/GroupAccess.h>
#include <Zor/Vyr/ScopeGuard.h>
#include <Zor/Vyr/WriteAll.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

namespace
{

const char s_guiSettingsName[] = "Zor.FerrowConfig.ini";
// Far more than the settings ever hold: a file that large at the name is none of this program's.
constexpr qint64 s_nGuiSettingsLimit = 4 * 1024 * 1024;

// The file's content; nothing for a missing file.
using SettingsContent = std::optional<QByteArray>;

int openFolderAsGiven(const QString& folder)
{
    int fd;
    do
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// What the data folder's file holds now: 0 with its content (none when missing), or why it
// cannot be read (a link or a FIFO there is refused, not followed, and never blocks).
int readSharedSettings(const QString& folder, SettingsContent& Out_content)
{
    Out_content.reset();
    const int dir = openFolderAsGiven(folder);
    if (dir < 0)
        return errno;
    int error = 0;
    const int fd = SharedFolder::openFile(dir, s_guiSettingsName, O_RDONLY, 0, error);
    ::close(dir);
    if (fd < 0)
        return error == ENOENT ? 0 : error;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        return EIO;
    }
    QByteArray content = file.read(s_nGuiSettingsLimit + 1);
    if (file.error() != QFileDevice::NoError)
        return EIO;
    if (content.size() > s_nGuiSettingsLimit)
        return EFBIG;
    Out_content = std::move(content);
    return 0;
}

// Puts the content whole into the data folder: a file beside the name, with the folder's group
// and rights, renamed over it. A link or another kind of file at the name is left there (never
// followed, never replaced); one put there meanwhile is replaced by the rename, not followed.
// Written is set once the file is in place; the result is 0, or why it was refused or failed
// (also a failure to give the rights to a file now in place).
int putSharedSettings(const QString& folder, const QByteArray& content, bool& Out_written)
{
    Out_written = false;
    const int dir = openFolderAsGiven(folder);
    if (dir < 0)
        return errno;
    const ScopeGuard closeDir([dir] { ::close(dir); });
    struct stat named;
    if (::fstatat(dir, s_guiSettingsName, &named, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (S_ISLNK(named.st_mode))
            return ELOOP;
        if (S_ISDIR(named.st_mode))
            return EISDIR;
        if (!S_ISREG(named.st_mode))
            return SharedFolder::NotAFile;
    }
    else if (errno != ENOENT)
        return errno;

    QByteArray temporary;
    int fd = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 16 && fd < 0 && error == EEXIST; ++attempt)
    {
        temporary = QByteArray(".") + s_guiSettingsName + '.' +
                    QByteArray::number(QRandomGenerator::system()->generate(), 36);
        fd = SharedFolder::openFile(dir, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL, 0660, error);
    }
    if (fd < 0)
        return error;
    int failure = 0;
    if (!writeAll(fd, content.constData(), static_cast<size_t>(content.size())) || ::fsync(fd) != 0)
        failure = errno;
    // The folder's group before the group's rights, whatever group this user makes files with.
    const int rights = failure == 0 ? SharedFolder::giveFolderGroupRights(dir, temporary.constData(), fd) : 0;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::renameat(dir, temporary.constData(), dir, s_guiSettingsName) != 0)
        failure = errno;
    if (failure != 0)
    {
        ::unlinkat(dir, temporary.constData(), 0);
        return failure;
    }
    (void)::fsync(dir);
    Out_written = true;
    return rights;
}

// Where the working copy's folder goes: the session's own runtime folder (private, emptied at
// logout, so that a killed program leaves nothing behind for long), else the temporary folder.
QString workingCopyPlace()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

QString noCopyLine()
{
    return QStringLiteral("%1 is not written: no folder for its working copy in %2")
        .arg(QLatin1String(s_guiSettingsName), workingCopyPlace());
}

// QSettings over the working copy. Its writes (Qt's own on the event loop and at the end, and
// writeGuiSettingsFile's) go on into the data folder.
class GuiSettingsCopy : public QSettings
{
public:
    // The copy holds what the data folder's file held (placed), or the file was refused (error).
    GuiSettingsCopy(QString folder, const QString& copy, SettingsContent placed, int error)
        : QSettings(copy, QSettings::IniFormat), m_folder(std::move(folder)), m_copy(copy),
          m_placed(std::move(placed))
    {
        (void)said(error, nullptr);
    }
    ~GuiSettingsCopy() override { (void)store(nullptr); }

    // Takes in what another copy of the program wrote, writes this one's changes onto it and puts
    // the result into the data folder. 0, or why not (said in the log once).
    int store(QString* Out_error)
    {
        // Without a copy the settings live in memory alone.
        if (m_copy.isEmpty())
        {
            if (Out_error)
                *Out_error = noCopyLine();
            return EIO;
        }
        SettingsContent held;
        const int readError = readSharedSettings(m_folder, held);
        if (readError == 0 && held != m_placed)
        {
            placeInCopy(held);
            m_placed = held;
        }
        sync();
        if (readError != 0)
            return said(readError, Out_error);
        SettingsContent wanted;
        QFile copy(m_copy);
        if (copy.open(QIODevice::ReadOnly))
            wanted = copy.readAll();
        // Nothing set yet: no file is made.
        if (!wanted || wanted == m_placed || (!m_placed && wanted->isEmpty()))
            return said(status() == QSettings::NoError ? 0 : EIO, Out_error);
        bool written = false;
        const int error = putSharedSettings(m_folder, *wanted, written);
        if (written)
            m_placed = wanted;
        return said(error, Out_error);
    }

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::UpdateRequest)
            return QSettings::event(event);
        (void)store(nullptr);
        return true;
    }

private:
    void placeInCopy(const SettingsContent& content)
    {
        if (!content)
        {
            QFile::remove(m_copy);
            return;
        }
        QSaveFile copy(m_copy);
        if (copy.open(QIODevice::WriteOnly))
        {
            copy.write(*content);
            copy.commit();
        }
    }

    // The line for the problem, written to the log when it is a new one.
    int said(int error, QString* Out_error)
    {
        const QString line =
            error == 0 ? QString() : dataFolderRefusal(QLatin1String(s_guiSettingsName), error);
        if (error != 0 && error != m_nSaid)
            writeLogLine(line);
        m_nSaid = error;
        if (Out_error)
            *Out_error = line;
        return error;
    }

    QString m_folder;
    QString m_copy;
    // What the copy was given from the data folder's file or put there last.
    SettingsContent m_placed;
    int m_nSaid = 0;
};

struct GuiSettingsHolder
{
    // Made first, gone last.
    std::unique_ptr<QTemporaryDir> workFolder;
    std::unique_ptr<GuiSettingsCopy> settings;

    void reset()
    {
        settings.reset();
        workFolder.reset();
    }
};

GuiSettingsHolder& guiSettingsHolder()
{
    static GuiSettingsHolder s_holder;
    return s_holder;
}

} // namespace

QSettings& guiSettings()
{
    GuiSettingsHolder& holder = guiSettingsHolder();
    if (!holder.settings)
    {
        // Written back while the application still runs, not in the process's last moments.
        static const bool s_bRegistered = []
        {
            qAddPostRoutine([] { guiSettingsHolder().reset(); });
            return true;
        }();
        (void)s_bRegistered;
        const QString folder = dataFolderPath();
        // An old file that lacks the data folder's group rights (made under the umask) gets them
        // from its owner; a missing one stays missing until a value is set.
        (void)SharedFolder::giveFolderGroupRights(
            QFile::encodeName(QDir(folder).absoluteFilePath(QLatin1String(s_guiSettingsName))).toStdString());
        SettingsContent held;
        const int error = readSharedSettings(folder, held);
        holder.workFolder =
            std::make_unique<QTemporaryDir>(workingCopyPlace() + QStringLiteral("/Zor.FerrowConfig-XXXXXX"));
        QString copy;
        if (holder.workFolder->isValid())
            copy = holder.workFolder->filePath(QLatin1String(s_guiSettingsName));
        else
            writeLogLine(noCopyLine() + QStringLiteral(" (%1)").arg(holder.workFolder->errorString()));
        if (held && !copy.isEmpty())
        {
            QFile file(copy);
            if (file.open(QIODevice::WriteOnly))
                file.write(*held);
        }
        holder.settings = std::make_unique<GuiSettingsCopy>(folder, copy, held, error);
    }
    return *holder.settings;
}

bool writeGuiSettingsFile(QString* error)
{
    guiSettings();
    return guiSettingsHolder().settings->store(error) == 0;
}

QString guiSettingsFilePath()
{
    return QDir(dataFolderPath()).absoluteFilePath(QLatin1String(s_guiSettingsName));
}

#ifdef ZOR_TESTING
void resetGuiSettingsForTest()
{
    guiSettingsHolder().reset();
}
#endif

} // namespace Zor::Vyr
