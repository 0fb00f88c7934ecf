#pragma once

// Checks of permission bits need a process without root's rights: the child runs as the user
// nobody when the test runs as root, as the test's own user otherwise (fixtures then shut out
// every user but root). The child cannot count on reaching the build tree (a checkout in a 0700
// folder or in /root), so it runs from a copy of this program and of the build tree's libraries
// that it loaded, in a folder every user may enter.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace ZorTest
{

// The user and group nobody.
constexpr uid_t s_nNobodyId = 65534;

// The user the child runs as.
inline uid_t unprivilegedUser()
{
    return ::geteuid() == 0 ? s_nNobodyId : ::geteuid();
}

// True when every user may enter each folder from the root down to the path (a folder itself).
inline bool reachableByOthers(const std::string& In_sPath)
{
    std::filesystem::path walked;
    for (const std::filesystem::path& part : std::filesystem::path(In_sPath))
    {
        walked /= part;
        struct stat info = {};
        if (::stat(walked.c_str(), &info) != 0 || (S_ISDIR(info.st_mode) && !(info.st_mode & S_IXOTH)))
            return false;
    }
    return true;
}

// The folder for fixtures the child must reach: the temporary folder when every user may enter
// it, /tmp otherwise (TMPDIR may point into a private folder).
inline std::string reachableTempBase()
{
    std::error_code error;
    const std::string temp = std::filesystem::temp_directory_path(error).string();
    return !error && reachableByOthers(temp) ? temp : std::string("/tmp");
}

// How to start this program's copy as the unprivileged user.
struct UnprivilegedLaunch
{
    std::string error;                  // why the child cannot run; empty when it can
    std::string program;                // the program to start
    std::vector<std::string> arguments; // its arguments, the caller's last
    std::string libraryPath;            // LD_LIBRARY_PATH of the child: the copied libraries
    std::string folder;                 // the child's working folder
};

namespace Detail
{

// This program and the build tree's libraries it loaded, copied once per process into a folder
// every user may read and enter; removed when the process ends.
class StagedProgram
{
public:
    static StagedProgram& get()
    {
        static StagedProgram s_Stage;
        return s_Stage;
    }

    std::string m_sError;
    std::string m_sFolder;
    std::string m_sProgram;

    ~StagedProgram()
    {
        if (!m_sFolder.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all(m_sFolder, ignored);
        }
    }

private:
    StagedProgram()
    {
        std::string pattern = reachableTempBase() + "/zor-child-XXXXXX";
        if (!::mkdtemp(pattern.data()))
        {
            m_sError = "cannot make a folder for the child under " + reachableTempBase() + ": " +
                       std::strerror(errno);
            return;
        }
        m_sFolder = pattern;
        ::chmod(m_sFolder.c_str(), 0755);
        std::error_code error;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
        {
            m_sError = "cannot find this program: " + error.message();
            return;
        }
        m_sProgram = m_sFolder + "/" + self.filename().string();
        if (!copy(self, m_sProgram))
            return;
        for (const std::filesystem::path& library : buildTreeLibraries(self))
        {
            if (!copy(library, m_sFolder + "/" + library.filename().string()))
                return;
            // The loader looks for the name the program was linked against (libX.so.80), a link
            // beside the file.
            for (const auto& entry : std::filesystem::directory_iterator(library.parent_path(), error))
                if (entry.is_symlink(error) && std::filesystem::equivalent(entry.path(), library, error))
                    std::filesystem::create_symlink(
                        library.filename(), m_sFolder + "/" + entry.path().filename().string(), error);
        }
        if (!reachableByOthers(m_sFolder))
            m_sError = "the folder " + m_sFolder + " cannot be entered by other users";
    }

    // The shared libraries mapped into this process that lie in the build tree, the folder of
    // this program's build.
    static std::vector<std::filesystem::path> buildTreeLibraries(const std::filesystem::path& In_Self)
    {
#ifdef ZOR_BINARY_DIR
        const std::string tree = std::string(ZOR_BINARY_DIR) + "/";
#else
        const std::string tree = In_Self.parent_path().string() + "/";
#endif
        std::set<std::string> seen;
        std::vector<std::filesystem::path> libraries;
        std::ifstream maps("/proc/self/maps");
        std::string line;
        while (std::getline(maps, line))
        {
            const size_t slash = line.find('/');
            if (slash == std::string::npos)
                continue;
            const std::string path = line.substr(slash);
            if (path.compare(0, tree.size(), tree) != 0 || path.find(".so") == std::string::npos ||
                path == In_Self.string() || !seen.insert(path).second)
                continue;
            libraries.emplace_back(path);
        }
        return libraries;
    }

    bool copy(const std::filesystem::path& In_From, const std::string& In_To)
    {
        std::error_code error;
        if (!std::filesystem::copy_file(In_From, In_To, std::filesystem::copy_options::overwrite_existing,
                                        error) ||
            ::chmod(In_To.c_str(), 0755) != 0)
        {
            m_sError = "cannot copy " + In_From.string() + " to " + In_To + ": " +
                       (error ? error.message() : std::string(std::strerror(errno)));
            return false;
        }
        return true;
    }
};

} // namespace Detail

// Copies this program for the child (once per process) and answers how to start the copy with
// the arguments as the unprivileged user: through setpriv when this process is root.
inline UnprivilegedLaunch unprivilegedLaunch(const std::vector<std::string>& In_Arguments)
{
    const Detail::StagedProgram& stage = Detail::StagedProgram::get();
    UnprivilegedLaunch launch;
    launch.error = stage.m_sError;
    launch.libraryPath = stage.m_sFolder;
    launch.folder = stage.m_sFolder;
    if (::geteuid() == 0)
    {
        const std::string id = std::to_string(s_nNobodyId);
        launch.program = "setpriv";
        launch.arguments = {"--reuid=" + id, "--regid=" + id, "--clear-groups", stage.m_sProgram};
    }
    else
        launch.program = stage.m_sProgram;
    launch.arguments.insert(launch.arguments.end(), In_Arguments.begin(), In_Arguments.end());
    return launch;
}

} // namespace ZorTest
