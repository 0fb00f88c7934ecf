#pragma once

// Names of the files that the service and the configuration program both read and write.
namespace Zor::Vyr::FileFormat
{
// Default job configuration file name in the data folder.
extern const char* const ConfigFileName;
// Suffixes appended to the job configuration file's name for its enciphered side files.
extern const char* const PasswordSuffix;
extern const char* const OAuthSuffix;
} // namespace Zor::Vyr::FileFormat
