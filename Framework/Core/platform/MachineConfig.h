#pragma once

#include <QString>

namespace Zor::Vyr
{

// The machine-wide values of the system (machine id, updater configuration folder), kept in
// the INI file "zor.conf" of /etc/zor, or of the folder named by ZOR_CONFIG_DIR.
class MachineConfig
{
public:
    // Full path of the machine configuration file.
    static QString filePath();
    // The value of the key (for example "Common/UpdaterConfigPath"); a null text when the key
    // or the file is missing, an empty (not null) text for a key that is present but empty.
    static QString value(const QString& key);
    // Why the file that is there cannot be read ("Permission denied"); empty when it can, or
    // when there is none.
    static QString readProblem();
};

} // namespace Zor::Vyr
