/*
 * Keeps the version records of the running program and of named libraries in static storage, so
 * they exist without an application object. A load-time registrar enters the system's own
 * libraries, and program code adds its records through the register methods. The numeric overloads
 * only pack their numbers and forward to the ones taking a VersionType. The getters read the
 * shared record or map without a lock, so registration belongs before other threads start asking.
 */
#include <Zor/Vyr/Application.h>

#include <Zor/Sonvra.h>
#include <Zor/VersionInfo.h>

#include "ModuleVersion.h"

namespace Zor::Vyr
{

// The registrations are defined before the load-time registrar below, in this one unit, so
// they exist when it runs.
VersionInfo Application::s_AppVersion;
// Keyed by library name; registering a name again replaces its earlier record.
QMap<QString, VersionInfo> Application::s_DLLVersions;
// Default-constructed; dllVersion returns it for a name that was not registered.
const VersionType Application::s_ZeroVersion;

namespace
{
// Registers the system's libraries when libZor.Core is loaded, before any program code runs.
struct LibraryVersionRegistrar
{
    LibraryVersionRegistrar()
    {
        Application::registerDLLVersion(QStringLiteral("Zor Sonvra"), s_SonvraVersionHigh, s_SonvraVersionLow,
                                        s_SonvraVersionBuild);
        // The base library's record is filled by its own entry point, which ran when it loaded.
        Application::registerDLLVersion(QStringLiteral("Zor Bastrel"), Zor::s_BastrelVersionInfo.m_nMajor,
                                        Zor::s_BastrelVersionInfo.m_nMinor,
                                        Zor::s_BastrelVersionInfo.m_nBuild);
        Application::registerDLLVersion(QStringLiteral("Zor Core"), ZOR_MODULE_VERSION_MAJOR,
                                        ZOR_MODULE_VERSION_MINOR, ZOR_MODULE_VERSION_BUILD);
    }
} s_LibraryVersionRegistrar;
} // namespace

void Application::registerAppVersion(const QString& name, uint32_t high, uint32_t low, uint32_t build,
                                     const QString& serviceName, const QString& serviceDescription,
                                     const QString& serviceDependencies)
{
    registerAppVersion(name, VersionType(high, low, build), serviceName, serviceDescription,
                       serviceDependencies);
}

// Builds a fresh record and assigns it whole, so a second call leaves no field of the earlier
// registration behind.
void Application::registerAppVersion(const QString& name, const VersionType& version,
                                     const QString& serviceName, const QString& serviceDescription,
                                     const QString& serviceDependencies)
{
    VersionInfo info;
    info.name = name;
    info.version = version;
    info.serviceName = serviceName;
    info.serviceDescription = serviceDescription;
    info.serviceDependencies = serviceDependencies;
    s_AppVersion = info;
}

void Application::registerDLLVersion(const QString& name, const VersionType& version)
{
    VersionInfo info;
    info.name = name;
    info.version = version;
    s_DLLVersions.insert(name, info);
}

void Application::registerDLLVersion(const QString& name, uint32_t high, uint32_t low, uint32_t build)
{
    registerDLLVersion(name, VersionType(high, low, build));
}

// Before registerAppVersion has run, this is the version of a default-constructed record.
VersionType Application::moduleVersion() const
{
    return s_AppVersion.version;
}

QString Application::moduleVersionString()
{
    return VersionInfo::toString(s_AppVersion.version);
}

// Looks up with constFind, so asking for an unknown name adds no entry to the map.
VersionType Application::dllVersion(const QString& name) const
{
    const auto it = s_DLLVersions.constFind(name);
    return it == s_DLLVersions.cend() ? s_ZeroVersion : it->version;
}

// Goes through dllVersion, so an unknown name yields the text of the zero version, not an error.
QString Application::dllVersionString(const QString& name)
{
    return VersionInfo::toString(dllVersion(name));
}

QString Application::serviceName() const
{
    return s_AppVersion.serviceName;
}

QString Application::serviceDescription() const
{
    return s_AppVersion.serviceDescription;
}

QString Application::serviceDependencies() const
{
    return s_AppVersion.serviceDependencies;
}

} // namespace Zor::Vyr
