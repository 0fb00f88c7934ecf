/*
 * Runs python3 as a child process to get reference answers about identifiers. The texts travel
 * through a temporary file and the answers come back through a pipe, one line for each text.
 */
#include "PythonUuid.h"
#include "SystemPython.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

bool PythonUuid::available()
{
    // A static local, so python is started once per process and later calls reuse the answer.
    static const bool s_bAvailable =
        std::system((ZorTest::systemPython() + " -c 'import uuid' >/dev/null 2>&1").c_str()) == 0;
    return s_bAvailable;
}

std::vector<std::string> PythonUuid::eval(const std::vector<std::string>& texts,
                                          const std::string& expression)
{
    // The process id keeps test programs running side by side from sharing a file.
    std::filesystem::path input =
        std::filesystem::temp_directory_path() / ("zor_uuid_" + std::to_string(getpid()) + ".txt");
    {
        // The inner block closes the stream, so the texts are on disk before python opens the
        // file.
        std::ofstream out(input);
        for (const std::string& text : texts)
            out << text << '\n';
    }
    std::string command = ZorTest::systemPython() +
                          " -c 'import sys, uuid\n"
                          "for line in open(sys.argv[1]):\n"
                          "    u = uuid.UUID(line.strip())\n"
                          "    print(" +
                          expression + ")' " + input.string();
    std::vector<std::string> lines;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe != nullptr)
    {
        char buffer[512];
        while (fgets(buffer, sizeof(buffer), pipe) != nullptr)
        {
            std::string line(buffer);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.pop_back();
            lines.push_back(line);
        }
        pclose(pipe);
    }
    // Removed after pclose has waited for python, which reads it until then. If python stops
    // early, the list is shorter than the input.
    std::filesystem::remove(input);
    return lines;
}
