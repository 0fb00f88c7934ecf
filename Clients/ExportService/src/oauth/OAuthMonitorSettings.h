#pragma once

#include <QRecursiveMutex>
#include <QString>
#include <QVariant>

namespace Zor::Vyr
{

class JobConfiguration;

// What the OAuth token monitor needs of the application's global settings: read a setting,
// store the new tokens, and have them written to the ".oauth" side file. The application gives
// the monitor one of these, so the monitor does not depend on the application object.
class OAuthMonitorSettings
{
public:
    virtual ~OAuthMonitorSettings() = default;

    // The global setting of the name ("Connection/OAuthUseOAuth"), else the default (after the
    // warning line of an absent setting).
    virtual QVariant getSetting(const QString& name, const QVariant& defaultValue = QVariant()) const = 0;
    // True when the global settings hold the name (an optional setting, asked without a warning).
    virtual bool hasSetting(const QString& name) const = 0;
    // Sets a global setting.
    virtual void setSetting(const QString& name, const QVariant& value) = 0;
    // Writes the token settings (Connection/OAuthAccessToken, OAuthRefreshToken, OAuthExpirationAt)
    // into the existing ".oauth" side file as a whole new file; true when written.
    virtual bool writeTokens() = 0;
    // The mutex of the global settings (recursive): the monitor holds it while it stores the
    // tokens and has them written, so no reader and no reload sees the one without the other.
    virtual QRecursiveMutex& mutex() = 0;
};

// The settings of the export service's job configuration.
class JobConfigurationOAuthSettings final : public OAuthMonitorSettings
{
public:
    explicit JobConfigurationOAuthSettings(JobConfiguration& configuration);

    QVariant getSetting(const QString& name, const QVariant& defaultValue = QVariant()) const override;
    bool hasSetting(const QString& name) const override;
    void setSetting(const QString& name, const QVariant& value) override;
    bool writeTokens() override;
    QRecursiveMutex& mutex() override;

private:
    JobConfiguration& m_configuration;
};

} // namespace Zor::Vyr
