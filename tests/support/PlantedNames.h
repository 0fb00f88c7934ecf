#pragma once

// What a member of the group that shares a folder (the data folder, 2770) may put under a name
// the programs use there: a symbolic link to a file only its owner may read, a link to a name
// missing in a folder only its owner may enter, or a FIFO. The fixture makes that private folder
// and file, plants, and says what changed outside the shared folder.

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace ZorTest
{

enum class Planted
{
    LinkToFile,    // a link to a file only its owner may read
    LinkToMissing, // a link to a missing name in a folder only its owner may enter
    Fifo           // a FIFO
};

inline const char* plantedName(Planted In_nPlanted)
{
    switch (In_nPlanted)
    {
    case Planted::LinkToFile:
        return "a link to a private file";
    case Planted::LinkToMissing:
        return "a link to a missing name";
    case Planted::Fifo:
        return "a FIFO";
    }
    return "";
}

class PlantedNames
{
public:
    // The private folder (0700) is made at the path, with its file (0600) in it.
    explicit PlantedNames(const std::string& In_sPrivateFolder) : m_sFolder(In_sPrivateFolder)
    {
        if (::mkdir(m_sFolder.c_str(), 0700) != 0)
            return;
        std::ofstream(secret(), std::ios::binary) << s_sContent;
        m_bValid = ::chmod(secret().c_str(), 0600) == 0 && ::stat(secret().c_str(), &m_Secret) == 0;
    }

    bool isValid() const { return m_bValid; }
    std::string secret() const { return m_sFolder + "/secret"; }
    std::string missing() const { return m_sFolder + "/missing"; }

    // Puts the item under the path (a FIFO with the mode).
    bool plant(const std::string& In_sPath, Planted In_nPlanted, mode_t In_nFifoMode = 0444) const
    {
        if (In_nPlanted == Planted::Fifo)
            return ::mkfifo(In_sPath.c_str(), In_nFifoMode) == 0 &&
                   ::chmod(In_sPath.c_str(), In_nFifoMode) == 0;
        return ::symlink((In_nPlanted == Planted::LinkToFile ? secret() : missing()).c_str(),
                         In_sPath.c_str()) == 0;
    }

    // What changed outside the shared folder: the private file's owner, group, mode or content,
    // a missing name made; empty when nothing did.
    std::string outsideChanges() const
    {
        std::ostringstream changed;
        struct stat now = {};
        if (::stat(secret().c_str(), &now) != 0)
            changed << "the private file is gone; ";
        else if (now.st_uid != m_Secret.st_uid || now.st_gid != m_Secret.st_gid ||
                 now.st_mode != m_Secret.st_mode)
            changed << "the private file is now " << now.st_uid << ":" << now.st_gid << " " << std::oct
                    << (now.st_mode & 07777) << std::dec << "; ";
        std::ifstream in(secret(), std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        if (content.str() != s_sContent)
            changed << "the private file holds \"" << content.str() << "\"; ";
        if (::lstat(missing().c_str(), &now) == 0)
            changed << "the missing name was made; ";
        return changed.str();
    }

    // The same, and whether the planted item is still there as it was put.
    std::string changes(const std::string& In_sPath, Planted In_nPlanted) const
    {
        std::string changed = outsideChanges();
        struct stat now = {};
        if (::lstat(In_sPath.c_str(), &now) != 0)
            changed += In_sPath + " is gone; ";
        else if (In_nPlanted == Planted::Fifo ? !S_ISFIFO(now.st_mode) : !S_ISLNK(now.st_mode))
            changed += In_sPath + " is no longer " + plantedName(In_nPlanted) + "; ";
        return changed;
    }

private:
    static constexpr const char* s_sContent = "only for its owner\n";
    std::string m_sFolder;
    struct stat m_Secret = {};
    bool m_bValid = false;
};

} // namespace ZorTest
