#pragma once

#include <unistd.h>

#include <string>

namespace ZorTest
{

// The python that oracles and peers run on: the system's own, which has the packages
// scripts/bootstrap.sh installs and starts at once. A python3 found on PATH may be a version
// manager's wrapper that takes seconds per start and lacks those packages.
inline const std::string& systemPython()
{
    static const std::string s_Python =
        ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return s_Python;
}

} // namespace ZorTest
