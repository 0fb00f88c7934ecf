#include <Zor/Vyr/GroupAccess.h>

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{

const char* const s_sharedGroupName = "zor";

namespace
{

// The group's id; false when the machine has no such group (a developer's machine).
bool sharedGroupId(gid_t* gid)
{
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (::getgrnam_r(s_sharedGroupName, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    *gid = found->gr_gid;
    return true;
}

} // namespace

bool grantGroupFullAccess(const QString& path, int* error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info;
    if (::stat(name.constData(), &info) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    gid_t gid;
    if (sharedGroupId(&gid) && info.st_gid != gid &&
        ::chown(name.constData(), static_cast<uid_t>(-1), gid) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    const mode_t mode =
        S_ISDIR(info.st_mode) ? (S_ISGID | S_IRWXU | S_IRWXG) : (S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP);
    if ((info.st_mode & 07777) != mode && ::chmod(name.constData(), mode) != 0)
    {
        if (error)
            *error = errno;
        return false;
    }
    if (error)
        *error = 0;
    return true;
}

} // namespace Zor::Vyr
