#pragma once

#include <QString>

namespace Zor::Vyr
{

// The service and the configuration program share the data folder through the group "zor":
// gives that group full access to the file or folder (group zor when it exists and the process
// may hand the file to it; folders 2770, so new files inherit the group; files 0660) and takes
// every right away from others. False with errno in error when the path is missing or its mode
// or group cannot be set.
bool grantGroupFullAccess(const QString& path, int* error);

// The name of the shared group.
extern const char* const s_sharedGroupName;

} // namespace Zor::Vyr
