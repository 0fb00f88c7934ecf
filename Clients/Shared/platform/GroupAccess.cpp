/*
 * Opens a folder once, reads its status and grants its group rights through that same descriptor,
 * and puts error codes into words.
 */
#include <Zor/Vyr/GroupAccess.h>

#include <Zor/SharedFolder.h>

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace Zor::Vyr
{

bool grantFolderGroupFullAccess(const QString& folder, int* error, struct stat* status)
{
    const auto answer = [error](int code)
    {
        if (error)
            *error = code;
        return code == 0;
    };
    int code = 0;
    const int fd = SharedFolder::openFolder(AT_FDCWD, QFile::encodeName(folder).constData(), false, 0, code);
    if (fd < 0)
        return answer(code);
    struct stat opened;
    if (::fstat(fd, &opened) != 0)
        code = errno;
    else
    {
        // Taken before the rights change: the caller sees the earlier mode, even when the grant
        // then fails.
        if (status)
            *status = opened;
        code = SharedFolder::giveGroupRights(fd, opened.st_gid);
    }
    ::close(fd);
    return answer(code);
}

QString dataFolderRefusal(const QString& name, int error, bool folder)
{
    // The wording speaks of the data folder whatever path `name` holds.
    return QString::fromStdString(
        SharedFolder::refusal(name.toStdString(), error, "the data folder", folder));
}

} // namespace Zor::Vyr
