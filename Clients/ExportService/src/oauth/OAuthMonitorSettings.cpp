/*
 * Passes each call of the token monitor on to the job configuration, which is held by reference
 * and so must outlive this object.
 */
#include "oauth/OAuthMonitorSettings.h"

#include "config/JobConfiguration.h"

namespace Zor::Vyr
{

JobConfigurationOAuthSettings::JobConfigurationOAuthSettings(JobConfiguration& configuration)
    : m_configuration(configuration)
{
}

QVariant JobConfigurationOAuthSettings::getSetting(const QString& name, const QVariant& defaultValue) const
{
    return m_configuration.getSetting(name, defaultValue);
}

bool JobConfigurationOAuthSettings::hasSetting(const QString& name) const
{
    // Looks in the settings map itself: getSetting would return the default and so hide that the
    // name is absent.
    return m_configuration.globalSettings().contains(name);
}

void JobConfigurationOAuthSettings::setSetting(const QString& name, const QVariant& value)
{
    m_configuration.setSetting(name, value);
}

bool JobConfigurationOAuthSettings::writeTokens()
{
    return m_configuration.onSetNewTokens();
}

QRecursiveMutex& JobConfigurationOAuthSettings::mutex()
{
    return m_configuration.mutex();
}

} // namespace Zor::Vyr
