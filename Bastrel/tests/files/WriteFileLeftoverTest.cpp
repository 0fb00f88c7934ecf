#include <Zor/Section.h>

#include "ReplacingFile.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Zor::Section;
using Zor::String;
using ZorTest::readAll;
using ZorTest::TempDir;
using ZorTest::writeAll;

namespace
{

std::vector<std::string> namesIn(const std::string& In_sFolder)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(In_sFolder.c_str()))
    {
        while (dirent* entry = readdir(dir))
        {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& In_sPath)
{
    return access(In_sPath.c_str(), F_OK) == 0;
}

// Starts writing In_sTarget whole in a child process and kills it (-9) while its temporary file
// is half written; answers the temporary's name, empty when that did not work out.
std::string killWriterHalfWay(const std::string& In_sTarget)
{
    int ready[2];
    if (pipe(ready) != 0)
        return std::string();
    const pid_t child = fork();
    if (child < 0)
        return std::string();
    if (child == 0)
    {
        close(ready[0]);
        Zor::ReplacingFile file;
        if (file.create(In_sTarget.c_str()) != 0)
            _exit(1);
        const std::string half = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Config>\n\t<Jo";
        if (write(file.fd(), half.data(), half.size()) != static_cast<ssize_t>(half.size()) ||
            write(ready[1], "x", 1) != 1)
            _exit(2);
        for (;;)
            pause();
    }
    close(ready[1]);
    pollfd wait = {ready[0], POLLIN, 0};
    char byte = 0;
    const bool halfWay = poll(&wait, 1, 30000) == 1 && read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (!halfWay)
        return std::string();
    const std::string folder = In_sTarget.substr(0, In_sTarget.rfind('/'));
    const std::string name = In_sTarget.substr(In_sTarget.rfind('/') + 1);
    for (const std::string& entry : namesIn(folder))
        if (entry.size() == name.size() + 10 && entry.compare(0, name.size() + 1, name + ".") == 0 &&
            entry.back() == '~')
            return entry;
    return std::string();
}

Section configTree(const char* In_pJob)
{
    Section root("Config");
    Section job("Job");
    job.add(Section::Value("name", In_pJob));
    root.add(job);
    return root;
}

} // namespace

// A writer killed during WriteFile leaves its temporary file beside the target; the next
// successful WriteFile of the same target removes such leftovers of its own naming pattern,
// and nothing else: not the temporary of a writer that still runs, not other files.
TEST(WriteFileLeftovers, TheNextWriteOfTheTargetRemovesWhatAKilledWriterLeft)
{
    TempDir dir;
    const std::string target = dir.file("Config.xml");
    ASSERT_TRUE(configTree("first").WriteFile(target.c_str(), true, true, false,
                                              Section::s_defaultWriteCharset, String::s_defaultCharset));
    const std::string killed = killWriterHalfWay(target);
    ASSERT_FALSE(killed.empty()) << "no temporary left by the killed writer";
    writeAll(dir.file("Config.xml.0badc0de~"), "stale");
    // A writer at work (here: this test) holds its temporary locked.
    const std::string live = dir.file("Config.xml.1234abcd~");
    writeAll(live, "being written");
    const int liveFd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(liveFd, 0);
    ASSERT_EQ(flock(liveFd, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> others = {
        "Config.xml.0BADC0DE~", "Config.xml.0badc0d~",   "Config.xml.0badc0dg~", "Config.xml.0badc0de",
        "Config.xml.bak",       "Another.xml.0badc0de~", "Config.xml~",          "xConfig.xml.0badc0de~"};
    for (const std::string& name : others)
        writeAll(dir.file(name), "not ours");

    // A write that fails, or a write of another file, removes nothing.
    Section refused("Config");
    refused.add(Section::Value("bad", "a\x01"
                                      "b"));
    EXPECT_FALSE(refused.WriteFile(target.c_str(), true, true, false, Section::s_defaultWriteCharset,
                                   String::s_defaultCharset));
    ASSERT_TRUE(configTree("other").WriteFile(dir.file("Other.xml").c_str(), true, true, false,
                                              Section::s_defaultWriteCharset, String::s_defaultCharset));
    EXPECT_TRUE(exists(dir.file(killed)));
    EXPECT_TRUE(exists(dir.file("Config.xml.0badc0de~")));

    ASSERT_TRUE(configTree("second").WriteFile(target.c_str(), true, true, false,
                                               Section::s_defaultWriteCharset, String::s_defaultCharset));
    EXPECT_FALSE(exists(dir.file(killed))) << killed;
    EXPECT_FALSE(exists(dir.file("Config.xml.0badc0de~")));
    EXPECT_EQ(readAll(live), "being written");
    for (const std::string& name : others)
        EXPECT_EQ(readAll(dir.file(name)), "not ours") << name;
    Section back;
    ASSERT_TRUE(back.ReadFile(target.c_str(), true, Section::s_defaultReadCharset, String::s_defaultCharset));
    EXPECT_EQ(std::string(back.getSection("Job").getValue("name").getString().c_str()), "second");
    close(liveFd);

    // Once its writer is gone, the next write takes that one too.
    ASSERT_TRUE(configTree("third").WriteFile(target.c_str(), true, true, false,
                                              Section::s_defaultWriteCharset, String::s_defaultCharset));
    EXPECT_FALSE(exists(live));
}
