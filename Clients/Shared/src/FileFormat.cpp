/*
 * Defines the shared file names; ConfigFileLock appends the lock suffix, so "Config.xml" is locked
 * through "Config.xml.lock".
 */
#include <Zor/Vyr/FileFormat.h>

namespace Zor::Vyr::FileFormat
{
const char* const ConfigFileName = "Config.xml";
const char* const PasswordSuffix = ".password";
const char* const OAuthSuffix = ".oauth";
const char* const LockSuffix = ".lock";
} // namespace Zor::Vyr::FileFormat
