#pragma once

#include <string>

namespace Zor
{

// Files made in a folder that a group shares (the data folder of the service and its
// configuration program, 2770): the group's other accounts read them, whoever made them under
// whatever umask. The one rule for the log files and for every file the programs share there.
class SharedFolderRights
{
public:
    // When the folder of the path lets its group write and this process owns the open regular
    // file (with no other name): gives it the folder's group and read and write for that group,
    // nothing for others; the rights only once it has the group. Elsewhere the file stays as it
    // is. 0, or the errno of the change that failed.
    static int giveFolderGroupRights(int In_nFd, const std::string& In_sPath);
};

} // namespace Zor
