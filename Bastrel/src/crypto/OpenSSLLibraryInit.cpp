/*
 * Brings OpenSSL up once, from a static object's constructor that runs while the library loads.
 * When ZOR_OPENSSL_CONF names an existing file, that file becomes the configuration and its folder
 * is exported first, because initialisation may already read both. FIPS availability is asked for
 * once afterwards, and later callers get that stored answer.
 */
#include <Zor/OpenSSLLibraryInit.h>

#include "library/LoadOrder.h"

#include <openssl/crypto.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace Zor
{

namespace
{
bool g_bFIPSAvailable = false;

// A path that cannot be examined counts as absent.
bool isExistingFile(const char* In_pPath)
{
    struct stat st;
    return stat(In_pPath, &st) == 0 && !S_ISDIR(st.st_mode);
}
} // namespace

const char* OpenSSLLibraryInit::folderEnd(const char* In_pPath)
{
    // For "/opt/ssl/my.cnf" the result points at "my.cnf", so the range before it is "/opt/ssl/"
    // with its separator. Without a separator the range is empty.
    const char* end = In_pPath;
    for (const char* p = In_pPath; *p; ++p)
        if (*p == '/' || *p == '\\')
            end = p + 1;
    return end;
}

OpenSSLLibraryInit::OpenSSLLibraryInit()
{
    const uint64_t options = OPENSSL_INIT_LOAD_CRYPTO_STRINGS | OPENSSL_INIT_LOAD_SSL_STRINGS;
    const char* configFile = getenv("ZOR_OPENSSL_CONF");
    if (configFile && *configFile && isExistingFile(configFile))
    {
        const std::string folder(configFile, folderEnd(configFile));
        // Must precede OPENSSL_init_ssl: provider modules are searched in OPENSSL_MODULES while
        // the configuration loads.
        setenv("ZOR_OPENSSL_FIPS_HOME", folder.c_str(), 1);
        setenv("OPENSSL_MODULES", folder.c_str(), 1);
        OPENSSL_INIT_SETTINGS* settings = OPENSSL_INIT_new();
        if (settings)
        {
            OPENSSL_INIT_set_config_filename(settings, configFile);
            OPENSSL_init_ssl(options, settings);
            OPENSSL_INIT_free(settings);
        }
        else
            OPENSSL_init_ssl(options, nullptr);
    }
    else
        OPENSSL_init_ssl(options, nullptr);
    g_bFIPSAvailable = OSSL_PROVIDER_available(nullptr, "fips") == 1;
    PKCS12_PBE_add();
}

// Built while the library loads; gone at unload.
const OpenSSLLibraryInit s_OpenSSLLibraryInit ZOR_LOAD_ORDER(ZOR_LOAD_OPENSSL_STARTUP);

bool OpenSSLLibraryInit::IsFIPSAvailable()
{
    return g_bFIPSAvailable;
}

} // namespace Zor
