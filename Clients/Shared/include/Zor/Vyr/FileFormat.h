#pragma once

// Names of the files that the service and the configuration program both read and write.
namespace Zor::Vyr::FileFormat
{
// Default job configuration file name in the data folder.
extern const char* const ConfigFileName;
// Suffixes appended to the job configuration file's name for its enciphered side files.
extern const char* const PasswordSuffix;
extern const char* const OAuthSuffix;
// Suffix of the lock file beside the job configuration file (ConfigFileLock).
extern const char* const LockSuffix;
} // namespace Zor::Vyr::FileFormat
