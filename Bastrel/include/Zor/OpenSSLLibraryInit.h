#pragma once

namespace Zor
{

// The process-wide OpenSSL start-up, built once while the library loads. When the environment
// variable "ZOR_OPENSSL_CONF" names an existing file, OpenSSL is configured from that file and
// "ZOR_OPENSSL_FIPS_HOME" and "OPENSSL_MODULES" are set to its folder (where a FIPS provider
// module is looked for); otherwise OpenSSL starts with its default configuration.
class OpenSSLLibraryInit
{
public:
    // Starts OpenSSL as described above and records whether the "fips" provider is available.
    OpenSSLLibraryInit();

    OpenSSLLibraryInit(const OpenSSLLibraryInit&) = delete;
    OpenSSLLibraryInit& operator=(const OpenSSLLibraryInit&) = delete;

    // True when OpenSSL reported the provider "fips" available after the start-up.
    static bool IsFIPSAvailable();

    // The folder part of a path: up to and including its last '\' or '/'; empty without one.
    static const char* folderEnd(const char* In_pPath);
};

} // namespace Zor
