#pragma once

#include <QString>

#include <sys/stat.h>

namespace Zor::Vyr
{

// The service and the configuration program share the data folder through its group (the
// package makes it 2770, group zor): what either program makes there takes the folder's group,
// as a set-group-id folder hands it down, whatever group the machine has by name.

// Gives the file or folder the group of the folder that holds it and that group's full rights
// (folders 2770, so that what is made in them inherits the group; files 0660), and takes every
// right away from others. Works on the opened file: a link is not followed (ELOOP), a file with
// other names (hard links) is left alone (EMLINK), and another account's file is only checked
// (EPERM when it lacks the group or the group's rights). The group's rights are given only once
// the file has the group. False with errno in error; status, when given, receives what the path
// held once it was opened.
bool grantGroupFullAccess(const QString& path, int* error, struct stat* status = nullptr);

// The data folder itself: its own group gets full rights (2770), others none; the same rules
// for links and other accounts' folders.
bool grantFolderGroupFullAccess(const QString& folder, int* error, struct stat* status = nullptr);

} // namespace Zor::Vyr
