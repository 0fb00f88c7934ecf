/*
 * Holds a module's version number, names and file path, and compares or packs the number. The
 * values come from the constructor and are replaced by updateFromResource when the module carries
 * a version record. Each object owns its path buffer, so copies duplicate it. One object may
 * register itself as the running program's version, and its destructor takes that back.
 */
#include <Zor/VersionInfo.h>

#include "library/LoadOrder.h"
#include "ModuleQuery.h"

#include <cstring>

namespace Zor
{

VersionInfo* VersionInfo::s_pCurrentExeVersion = nullptr;

// Built with a null module, so nothing is read yet: the entry point, later in the load order,
// fills it in. Until then it says 80.0.0.
VersionInfo s_BastrelVersionInfo ZOR_LOAD_ORDER(ZOR_LOAD_VERSION_RECORD){nullptr, 80,       0,       0,
                                                                         false,   String(), String()};

namespace
{
char* copyFileName(const char* In_pName)
{
    if (!In_pName)
        return nullptr;
    char* copy = new char[VersionInfo::s_nModuleFileNameSize];
    strncpy(copy, In_pName, VersionInfo::s_nModuleFileNameSize - 1);
    // strncpy leaves no terminator when the name fills the buffer, so a long name is cut here.
    copy[VersionInfo::s_nModuleFileNameSize - 1] = '\0';
    return copy;
}

int compareNumber(uint32_t In_nLeft, uint32_t In_nRight)
{
    // Compared, not subtracted: an unsigned 1 - 2 would wrap to a large number.
    return In_nLeft < In_nRight ? -1 : (In_nLeft > In_nRight ? 1 : 0);
}
} // namespace

VersionInfo::VersionInfo() = default;

VersionInfo::VersionInfo(ModuleHandle In_hModule, uint32_t In_nMajor, uint32_t In_nMinor, uint32_t In_nBuild,
                         bool In_bCurrentProgram, const String& In_sProductName,
                         const String& In_sFileDescription)
    : m_nMajor(In_nMajor), m_nMinor(In_nMinor), m_nBuild(In_nBuild), m_sProductName(In_sProductName),
      m_sFileDescription(In_sFileDescription)
{
    if (In_bCurrentProgram)
        s_pCurrentExeVersion = this;
    if (In_hModule)
        updateFromResource(In_hModule);
}

VersionInfo::VersionInfo(const VersionInfo& In_Other)
    : m_nMajor(In_Other.m_nMajor), m_nMinor(In_Other.m_nMinor), m_nBuild(In_Other.m_nBuild),
      m_sProductName(In_Other.m_sProductName), m_sFileDescription(In_Other.m_sFileDescription),
      m_pModuleFileName(copyFileName(In_Other.m_pModuleFileName))
{
}

VersionInfo& VersionInfo::operator=(const VersionInfo& In_Other)
{
    if (this != &In_Other)
    {
        m_nMajor = In_Other.m_nMajor;
        m_nMinor = In_Other.m_nMinor;
        m_nBuild = In_Other.m_nBuild;
        m_sProductName = In_Other.m_sProductName;
        m_sFileDescription = In_Other.m_sFileDescription;
        // Copied before the old name is freed, so a failed allocation leaves m_pModuleFileName
        // valid.
        char* copy = copyFileName(In_Other.m_pModuleFileName);
        delete[] m_pModuleFileName;
        m_pModuleFileName = copy;
    }
    return *this;
}

VersionInfo::~VersionInfo()
{
    delete[] m_pModuleFileName;
    if (s_pCurrentExeVersion == this)
        s_pCurrentExeVersion = nullptr;
}

int VersionInfo::compare(const VersionInfo& In_Other) const
{
    if (const int major = compareNumber(m_nMajor, In_Other.m_nMajor))
        return major;
    if (const int minor = compareNumber(m_nMinor, In_Other.m_nMinor))
        return minor;
    return compareNumber(m_nBuild, In_Other.m_nBuild);
}

uint32_t VersionInfo::getVersion() const
{
    // Major takes the upper 16 bits, minor and build a byte each: 80.1.2 gives 5243138. Larger
    // parts are cut, so build 300 counts as 44.
    return (m_nMajor & 0xFFFF) * 65536u + (m_nMinor & 0xFF) * 256u + (m_nBuild & 0xFF);
}

uint32_t VersionInfo::getVersionR() const
{
    // Decimal form: 80.1.2 gives 800102. Minor and build must stay below 100 to keep their own
    // digits.
    return m_nMajor * 10000u + m_nMinor * 100u + m_nBuild;
}

bool VersionInfo::updateFromResource(ModuleHandle In_hModule)
{
    if (!m_pModuleFileName)
    {
        m_pModuleFileName = new char[s_nModuleFileNameSize];
        m_pModuleFileName[0] = '\0';
    }
    // The path is fetched before the record is looked for, so a false result can still change it,
    // while numbers and names stay.
    ModuleQuery::getFileName(In_hModule, m_pModuleFileName, s_nModuleFileNameSize);
    ModuleVersionRecord record;
    if (!ModuleQuery::findVersionRecord(In_hModule, record))
        return false;
    m_sProductName = String(record.productName);
    m_sFileDescription = String(record.fileDescription);
    m_nMajor = record.major;
    m_nMinor = record.minor;
    m_nBuild = record.build;
    return true;
}

ModuleHandle VersionInfo::programModule()
{
    return ModuleQuery::program();
}

} // namespace Zor
