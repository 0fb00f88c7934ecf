#include "ModuleQuery.h"

#include "ModuleVersion.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace Zor
{

ModuleHandle ModuleQuery::ofAddress(const void* In_pAddress)
{
    Dl_info info;
    if (!In_pAddress || dladdr(In_pAddress, &info) == 0)
        return nullptr;
    return info.dli_fbase;
}

ModuleHandle ModuleQuery::program()
{
    // The program headers of the executable lie inside its first mapping.
    return ofAddress(reinterpret_cast<const void*>(getauxval(AT_PHDR)));
}

bool ModuleQuery::getFileName(ModuleHandle In_hModule, char* In_pBuffer, size_t In_nSize)
{
    if (!In_pBuffer || In_nSize == 0)
        return false;
    In_pBuffer[0] = '\0';
    Dl_info info;
    if (!In_hModule || dladdr(In_hModule, &info) == 0 || info.dli_fbase != In_hModule)
        return false;
    if (In_hModule == program() || !info.dli_fname || !*info.dli_fname)
    {
        const ssize_t length = readlink("/proc/self/exe", In_pBuffer, In_nSize - 1);
        if (length < 0)
            return false;
        In_pBuffer[length] = '\0';
        return true;
    }
    char full[PATH_MAX];
    const char* path = realpath(info.dli_fname, full) ? full : info.dli_fname;
    strncpy(In_pBuffer, path, In_nSize - 1);
    In_pBuffer[In_nSize - 1] = '\0';
    return true;
}

const ZorModuleVersionRecord* ModuleQuery::findVersionRecord(ModuleHandle In_hModule)
{
    Dl_info info;
    if (!In_hModule || dladdr(In_hModule, &info) == 0 || info.dli_fbase != In_hModule)
        return nullptr;
    // Every module of ours exports a record under the same name; the loader's answer counts
    // only when it lies in the module asked about.
    void* handle = In_hModule == program() ? dlopen(nullptr, RTLD_LAZY)
                                           : dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    const void* record = dlsym(handle, "zor_module_version_record");
    dlclose(handle);
    if (!record || ofAddress(record) != In_hModule)
        return nullptr;
    return static_cast<const ZorModuleVersionRecord*>(record);
}

} // namespace Zor
