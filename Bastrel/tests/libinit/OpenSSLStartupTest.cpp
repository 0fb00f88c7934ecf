/*
 * Checks how OpenSSL is set up while the library starts. That happens before main and once per
 * process, so the configuration tests run this same program again as a child with a chosen
 * ZOR_OPENSSL_CONF. A global object in the child prints the resulting state into a pipe and ends
 * the process before main, and the parent turns the lines into a map to compare. The last test
 * calls the path helper directly and needs no child.
 */
#include <Zor/OpenSSLLibraryInit.h>

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Zor;

namespace
{

// Its presence marks a process as the child. Without it the reporting object returns at once and
// the tests run as usual.
const char s_ChildVariable[] = "ZOR_OPENSSL_STARTUP_CHILD";

// In a child started by the tests below: report what the library's start-up left behind,
// before main runs, then end.
struct ChildReport
{
    ChildReport()
    {
        if (!getenv(s_ChildVariable))
            return;
        auto show = [](const char* In_pName)
        {
            const char* value = getenv(In_pName);
            printf("%s=%s\n", In_pName, value ? value : "<unset>");
        };
        show("ZOR_OPENSSL_FIPS_HOME");
        show("OPENSSL_MODULES");
        EVP_MD* sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        printf("SHA256=%s\n", sha256 ? "yes" : "no");
        EVP_MD_free(sha256);
        printf("FIPS=%s\n", OpenSSLLibraryInit::IsFIPSAvailable() ? "yes" : "no");
        // _exit does not flush stdio, so without this the report would be lost in the buffer.
        fflush(stdout);
        _exit(0);
    }
} s_ChildReport;

// Runs this program as a child in the folder with ZOR_OPENSSL_CONF set (or not) and returns
// the report as name -> value.
std::map<std::string, std::string> runChild(const std::string& In_sFolder, const char* In_pConf)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0)
    {
        // Standard output becomes the pipe, so what the reporting object prints after execve
        // reaches the parent.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        if (chdir(In_sFolder.c_str()) != 0)
            _exit(2);
        std::vector<std::string> environment = {std::string(s_ChildVariable) + "=1"};
        if (In_pConf)
            environment.push_back(std::string("ZOR_OPENSSL_CONF=") + In_pConf);
        // Inherited variables with either prefix are left out, so the caller's shell cannot decide
        // the result. 12 and 8 are the lengths of the two prefixes.
        for (char** e = environ; *e; ++e)
            if (strncmp(*e, "ZOR_OPENSSL_", 12) != 0 && strncmp(*e, "OPENSSL_", 8) != 0)
                environment.push_back(*e);
        // The pointers are taken once the environment list is complete, because a growing vector
        // moves its strings and would leave them stale. execve needs the null at the end.
        std::vector<char*> pointers;
        for (auto& entry : environment)
            pointers.push_back(entry.data());
        pointers.push_back(nullptr);
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        if (length <= 0)
            _exit(2);
        self[length] = '\0';
        char* arguments[] = {self, nullptr};
        execve(self, arguments, pointers.data());
        _exit(2);
    }
    // While the parent keeps its own write end open, read never reports the end of the pipe and
    // the loop below would not finish.
    close(out[1]);
    std::string text;
    char chunk[1024];
    ssize_t got;
    while ((got = read(out[0], chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<size_t>(got));
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe is drained; a child with more output than the pipe holds would
    // otherwise block while the parent waits for it.
    waitpid(child, &status, 0);
    std::map<std::string, std::string> report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
    {
        // The line is split at its first equals sign, so a value may contain more of them.
        const size_t equals = line.find('=');
        if (equals != std::string::npos)
            report[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return report;
}

class OpenSSLStartupTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/zorsslXXXXXX";
        dir = mkdtemp(pattern);
        // A configuration whose effect can be seen: fetches must come from a FIPS provider,
        // which is not there, so SHA-256 cannot be fetched once the file is in force.
        FILE* file = fopen((dir + "/openssl.cnf").c_str(), "w");
        fputs("openssl_conf = openssl_init\n"
              "[openssl_init]\n"
              "alg_section = evp_properties\n"
              "[evp_properties]\n"
              "default_properties = fips=yes\n",
              file);
        fclose(file);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    std::string dir;
};

TEST_F(OpenSSLStartupTest, ConfigurationFileSetsTheModuleFolder)
{
    const std::string conf = dir + "/openssl.cnf";
    auto report = runChild(dir, conf.c_str());
    EXPECT_EQ(report["ZOR_OPENSSL_FIPS_HOME"], dir + "/");
    EXPECT_EQ(report["OPENSSL_MODULES"], dir + "/");
    EXPECT_EQ(report["SHA256"], "no");
    EXPECT_EQ(report["FIPS"], "no");

    // A path without any folder: both variables are set, empty.
    report = runChild(dir, "openssl.cnf");
    // The child runs in dir, so the bare name still finds the file, as the failed SHA-256 fetch
    // shows, while the folder part is empty.
    EXPECT_EQ(report["ZOR_OPENSSL_FIPS_HOME"], "");
    EXPECT_EQ(report["OPENSSL_MODULES"], "");
    EXPECT_EQ(report["SHA256"], "no");
}

TEST_F(OpenSSLStartupTest, WithoutAConfigurationFileOpenSSLKeepsItsDefaults)
{
    const std::string missing = dir + "/missing.cnf";
    // Four ways to have no usable file: the variable unset, empty, naming a missing file, and
    // naming a folder.
    for (const char* conf : {static_cast<const char*>(nullptr), "", missing.c_str(), dir.c_str()})
    {
        auto report = runChild(dir, conf);
        EXPECT_EQ(report["ZOR_OPENSSL_FIPS_HOME"], "<unset>") << (conf ? conf : "unset");
        EXPECT_EQ(report["OPENSSL_MODULES"], "<unset>");
        EXPECT_EQ(report["SHA256"], "yes");
    }
}

TEST(OpenSSLFolderTest, FolderPartOfAPath)
{
    struct Case
    {
        const char* path;
        const char* folder;
    };
    const Case cases[] = {{"/etc/ssl/openssl.cnf", "/etc/ssl/"},
                          {"C:\\zor\\fips.cnf", "C:\\zor\\"},
                          {"a/b\\c.cnf", "a/b\\"},
                          {"plain.cnf", ""},
                          {"/", "/"},
                          {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(std::string(c.path, OpenSSLLibraryInit::folderEnd(c.path)), c.folder) << c.path;
}

} // namespace
