#pragma once

namespace Zor::Vyr
{

// The export service's start-up and shutdown: one instance per data folder, version
// registration, the application object's run. Returns the process's exit code.
int ZorMain(int argc, char* argv[]);

// The single-instance lock file in the data folder.
extern const char* const s_instanceLockFileName;

} // namespace Zor::Vyr
