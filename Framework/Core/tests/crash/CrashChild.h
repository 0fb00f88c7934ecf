#pragma once

namespace ZorTest
{

// Runs one crash case in this process (which then normally dies); the exit code when it does not.
int runCrashChild(const char* mode, int argc, char** argv);

} // namespace ZorTest
