#pragma once

#include <QString>

#include <sys/stat.h>

namespace Zor::Vyr
{

// The service and the configuration program share the data folder through its group (the
// package makes it 2770, group zor). What either program makes in it gets its rights by the one
// rule of Zor::SharedFolder (giveFolderGroupRights); the data folder itself has no folder above
// it whose group it could take, and keeps its own.

// The data folder itself: opened without following a link (ELOOP; ENOTDIR for anything but a
// folder), it gets its own group's full rights (2770), others none, by SharedFolder's rule; a
// folder of another account is only checked (EPERM when it lacks them). False with the errno or
// SharedFolder's refusal in error; status, when given, receives what the path held once opened.
bool grantFolderGroupFullAccess(const QString& folder, int* error, struct stat* status = nullptr);

// One line that names an item of the data folder and says why it was refused or failed:
// SharedFolder's words for a refusal ("Config.xml is a symbolic link; files in the data folder are
// never reached through a link"), "<name>: <system text>" for any other error.
QString dataFolderRefusal(const QString& name, int error, bool folder = false);

} // namespace Zor::Vyr
