#pragma once

// Which folders the export service can write. Installed, it runs under the account that owns the
// data folder, in the data folder's group, while this program runs as a desktop user: a folder
// this user can write need not be one the service can.

#include <QString>

#include <sys/types.h>

namespace Zor::Vyr::FolderAccess
{

// An account as far as file rights go.
struct Account
{
    uid_t uid = 0;
    gid_t gid = 0;
};

// The data folder's owner and group: the service's account and group; false when the folder
// cannot be looked at.
bool serviceAccount(Account* account);
// Whether the data folder belongs to another account than this process's (an installed service).
bool serviceIsAnotherAccount();

// Whether a process of the account could make files in the folder (or, for a folder still
// missing, in its nearest existing folder above, where the service makes the rest): write and
// search rights on it and search rights on every folder above it, by the mode bits.
bool accountCanWrite(const QString& folder, const Account& account);

// The group's name, or its number when it has none.
QString groupName(gid_t gid);

// The export folder a new job is given when the service runs under another account: a folder of
// the data folder, which that account's group may write.
QString sharedExportFolder();
// Makes the shared export folder when missing and gives it the data folder's group and rights,
// never through a link: 0, or the errno or SharedFolder's refusal (a link or a file a member put
// at its name is left as it is, and so is what a link points to).
int makeSharedExportFolder();

} // namespace Zor::Vyr::FolderAccess
