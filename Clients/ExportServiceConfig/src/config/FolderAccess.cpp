/*
 * Answers, from the owner, group and mode bits that stat reports, whether an account other than
 * this process's could write a folder, and prepares a folder where it can. The account to ask
 * about comes from the data folder's owner and group. The checks only look at the file system;
 * making the shared export folder is the one step that changes it.
 */
#include "config/FolderAccess.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/CommonAppData.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr::FolderAccess
{

namespace
{

const char s_sharedExportName[] = "Export";

QString dataFolder()
{
    return QDir(CommonAppData::programPath()).absolutePath();
}

// The rights the mode bits give the account on the file: the owner's, else the group's, else
// everyone's.
bool permits(const struct stat& status, const Account& account, mode_t owner, mode_t group, mode_t other)
{
    // Root passes whatever the bits say.
    if (account.uid == 0)
        return true;
    // The first class that fits decides alone. With mode 0570 the owner is refused write access
    // although the group has it.
    if (status.st_uid == account.uid)
        return (status.st_mode & owner) == owner;
    if (status.st_gid == account.gid)
        return (status.st_mode & group) == group;
    return (status.st_mode & other) == other;
}

} // namespace

// Leaves the account as it was when it returns false.
bool serviceAccount(Account* account)
{
    struct stat status
    {
    };
    if (::stat(QFile::encodeName(dataFolder()).constData(), &status) != 0)
        return false;
    account->uid = status.st_uid;
    account->gid = status.st_gid;
    return true;
}

// Also false when the data folder cannot be looked at, so true means a different owner was really
// seen.
bool serviceIsAnotherAccount()
{
    Account account;
    return serviceAccount(&account) && account.uid != ::geteuid();
}

bool accountCanWrite(const QString& folder, const Account& account)
{
    // An absolute, cleaned path lets each step upwards drop exactly one folder name until "/" is
    // reached, which is its own parent.
    QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat status
    {
    };
    // The nearest folder that exists: the service makes the missing ones below it.
    while (::stat(QFile::encodeName(path).constData(), &status) != 0)
    {
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            return false;
        path = parent;
    }
    // The nearest existing entry may be a plain file, in which nothing can be made.
    if (!S_ISDIR(status.st_mode) ||
        !permits(status, account, S_IWUSR | S_IXUSR, S_IWGRP | S_IXGRP, S_IWOTH | S_IXOTH))
        return false;
    // With only /data existing, a question about /data/a/b checks write and search rights on
    // /data, then search rights alone on "/".
    for (QString above = QFileInfo(path).path(); above != path; above = QFileInfo(path).path())
    {
        path = above;
        if (::stat(QFile::encodeName(path).constData(), &status) != 0 ||
            !permits(status, account, S_IXUSR, S_IXGRP, S_IXOTH))
            return false;
    }
    return true;
}

// The entry lies in storage that a later lookup may overwrite, so the name is copied out at once.
QString groupName(gid_t gid)
{
    const struct group* entry = ::getgrgid(gid);
    return entry ? QString::fromLocal8Bit(entry->gr_name) : QString::number(gid);
}

QString sharedExportFolder()
{
    return QDir(dataFolder()).absoluteFilePath(QLatin1String(s_sharedExportName));
}

int makeSharedExportFolder()
{
    // Both steps below work from this one descriptor, so they act on the same data folder even if
    // its path changes meanwhile.
    const int data = ::open(QFile::encodeName(dataFolder()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (data < 0)
        return errno;
    int error = 0;
    const int folder =
        SharedFolder::openFolder(data, s_sharedExportName, true, S_ISGID | S_IRWXU | S_IRWXG, error);
    if (folder >= 0)
    {
        // Also one made earlier under this user's umask.
        error = SharedFolder::giveFolderGroupRights(data, s_sharedExportName, folder);
        ::close(folder);
    }
    ::close(data);
    return error;
}

} // namespace Zor::Vyr::FolderAccess
