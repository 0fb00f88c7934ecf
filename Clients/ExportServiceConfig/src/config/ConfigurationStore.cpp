#include "config/ConfigurationStore.h"

#include "config/GuiSettings.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/ConfigFileLock.h>
#include <Zor/Vyr/GroupAccess.h>
#include <Zor/Vyr/SideFileCipher.h>
#include <Zor/Vyr/WholeFile.h>

#include <QFile>
#include <QFileInfo>
#include <QVariant>

namespace Zor::Vyr::ConfigurationStore
{

namespace
{
using namespace ConfigurationFile;

const QString s_readFailed = QStringLiteral("messageFRWConfigurationFileReadFailed");
const QString s_saveFailed = QStringLiteral("messageFRWConfigurationConfigurationSaveFailed");

Failure failed(const QString& key, const QString& path, const QString& detail)
{
    return Failure{key, path, detail};
}

// Reads an existing file whole; false when it is no regular file or cannot be read.
bool readExisting(const QString& path, QByteArray* bytes, QString* error)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
    {
        *error = path + QStringLiteral(": cannot be read");
        return false;
    }
    *bytes = file.readAll();
    return true;
}

// The configuration document; empty when there is no file or an empty one (as a save dialog may
// leave it: nothing in it to keep). False when a file is there but cannot be read as XML.
bool readConfigurationDocument(const QString& path, bool* exists, Zor::Section* document, QString* error)
{
    *exists = QFileInfo::exists(path) || QFileInfo(path).isSymLink();
    if (!*exists)
        return true;
    QByteArray bytes;
    if (!readExisting(path, &bytes, error))
        return false;
    if (bytes.isEmpty())
    {
        *exists = false;
        return true;
    }
    QString reason;
    if (!parseTree(bytes, false, document, &reason))
    {
        *error = path + QStringLiteral(": ") + reason;
        return false;
    }
    if (!static_cast<const Zor::Section&>(*document).hasSection("Configuration"))
    {
        *error = path + QStringLiteral(": no job configuration");
        return false;
    }
    return true;
}

// A side file's tree (root-only); empty when there is no file or it is empty. False when a file is
// there but cannot be read or deciphered.
bool readSideTree(const QString& path, Zor::Section* root, QString* error)
{
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return true;
    QByteArray bytes;
    if (!readExisting(path, &bytes, error))
        return false;
    if (bytes.isEmpty())
        return true;
    QByteArray key;
    if (!SideFileKey::current(&key))
    {
        *error = path + QStringLiteral(": no usable side-file key");
        return false;
    }
    const QByteArray text = sideFileText(decryptFromFile(path));
    if (text.isEmpty() || !parseTree(text, true, root))
    {
        *error = path + QStringLiteral(": cannot be deciphered");
        return false;
    }
    return true;
}

// A section holding the values.
Zor::Section valueSection(const char* name, const QMap<QString, QString>& values)
{
    Zor::Section section(name);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        setValueText(section, it.key().toUtf8().constData(), it.value());
    return section;
}
} // namespace

const QStringList& oauthTokenNames()
{
    static const QStringList names = {QStringLiteral("OAuthAccessToken"), QStringLiteral("OAuthRefreshToken"),
                                      QStringLiteral("OAuthExpirationAt")};
    return names;
}

bool useConfiguredKey(QString* error)
{
    const QString keyFile =
        guiSettings().value(QLatin1String(SideFileKey::s_settingName), QString()).toString();
    return SideFileKey::use(keyFile, error);
}

bool readFiles(const Paths& paths, Files* files, Failure* failure, int lockTimeoutMs)
{
    ConfigFileLock lock(paths.configuration);
    QString error;
    // The service replaces the ".oauth" file under this lock; a reader without it could see the
    // three files from different saves. A reader that may not open the lock file (a folder it may
    // only read) reads without it: each file is replaced whole. Saving there fails on the lock.
    if (!lock.lockForReading(lockTimeoutMs, &error))
    {
        *failure = failed(s_readFailed, paths.configuration, error);
        return false;
    }
    Files read;
    if (!readConfigurationDocument(paths.configuration, &read.configurationExists, &read.document, &error))
    {
        *failure = failed(s_readFailed, paths.configuration, error);
        return false;
    }
    if (!readSideTree(paths.password, &read.passwordRoot, &error))
    {
        *failure = failed(s_readFailed, paths.password, error);
        return false;
    }
    const Zor::Section& connection =
        static_cast<const Zor::Section&>(read.document).getSection("Configuration").getSection("Connection");
    const QString useOAuth = valueText(connection, "OAuthUseOAuth");
    if (QVariant(useOAuth).toBool() && !readSideTree(paths.oauth, &read.oauthRoot, &error))
    {
        *failure = failed(s_readFailed, paths.oauth, error);
        return false;
    }
    *files = read;
    return true;
}

bool save(const Paths& paths, const SaveRequest& request, Failure* failure, QStringList* warnings,
          bool* globalsWritten)
{
    if (globalsWritten)
        *globalsWritten = false;
    QByteArray key;
    if (!SideFileKey::current(&key))
    {
        *failure = failed(s_saveFailed, paths.configuration, QStringLiteral("no usable side-file key"));
        return false;
    }
    ConfigFileLock lock(paths.configuration);
    QString error;
    if (!lock.lock(ConfigFileLock::Exclusive, request.lockTimeoutMs, &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }

    // What the files hold now, read under the lock: the other jobs, their secrets and the
    // tokens the service may have refreshed since the last reading.
    bool exists = false;
    Zor::Section document;
    Zor::Section passwordRoot;
    Zor::Section oauthRoot;
    if (!readConfigurationDocument(paths.configuration, &exists, &document, &error) ||
        !readSideTree(paths.password, &passwordRoot, &error) ||
        (request.useOAuth && !readSideTree(paths.oauth, &oauthRoot, &error)))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }
    // A job's save into an existing file changes that job alone.
    const bool keepGlobals = request.jobOnly && exists;
    const bool writeOAuth = request.useOAuth && !keepGlobals;

    Zor::Section fileJobs = fileJobList(document);
    Zor::Section sideJobs = sideJobList(passwordRoot);
    mergeJob(request.job, fileJobs, sideJobs);

    // A new file (save as) gets the values no page owns from the configuration the pages were read from.
    const Zor::Section& configuration =
        static_cast<const Zor::Section&>(document).getSection("Configuration");
    const Zor::Section exportOptionsKept = exists ? configuration.getSection("ExportOptions")
                                                  : valueSection("ExportOptions", request.readExportOptions);
    Zor::Section connectionKept = !exists ? valueSection("Connection", request.readConnection)
                                  : configuration.hasSection("Connection")
                                      ? configuration.getSection("Connection")
                                      : Zor::Section("Connection");
    // The login's secrets: the side file's when they stay, else one left in clear in the file.
    const Zor::Section& sideConnection =
        static_cast<const Zor::Section&>(passwordRoot).getSection("Connection");
    const auto keptSecret = [&](const char* name) {
        return sideConnection.hasValue(name) ? valueText(sideConnection, name)
                                             : valueText(connectionKept, name);
    };
    const QString password = keepGlobals ? keptSecret("Password") : request.password;
    const QString proxyPassword = keepGlobals ? keptSecret("ProxyPassword") : request.proxyPassword;
    // The login's secrets live in the side file only, never in clear beside it.
    for (const char* secret : {"Password", "ProxyPassword"})
        connectionKept.removeValue(Zor::String(secret));
    const Zor::Section tree =
        keepGlobals ? buildConfiguration(configuration.hasSection("ExportOptions")
                                             ? configuration.getSection("ExportOptions")
                                             : Zor::Section("ExportOptions"),
                                         connectionKept, fileJobs)
                    : buildConfiguration(
                          buildGlobalSection("ExportOptions", request.exportOptions, exportOptionsKept),
                          buildGlobalSection("Connection", request.connection, connectionKept), fileJobs);
    const QByteArray configurationText = treeText(tree);
    const QByteArray passwordText = treeText(buildPasswordTree(password, proxyPassword, sideJobs));

    if (!encryptToFile(paths.password, passwordText, &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }
    if (writeOAuth)
    {
        QMap<QString, QString> values = request.oauthClient;
        const Zor::Section& oauth = static_cast<const Zor::Section&>(oauthRoot).getSection("OAuth");
        for (const QString& token : oauthTokenNames())
        {
            if (request.grantedTokens)
                values.insert(token, request.grantedTokens->value(token));
            else
                values.insert(token, valueText(oauth, token.toLatin1().constData()));
        }
        if (!encryptToFile(paths.oauth, treeText(buildOAuthTree(values)), &error))
        {
            *failure = failed(s_saveFailed, paths.configuration, error);
            return false;
        }
    }
    if (!writeWholeFile(paths.configuration, configurationText, &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }

    if (globalsWritten)
        *globalsWritten = !keepGlobals;
    QStringList written = {paths.password, paths.configuration};
    if (writeOAuth)
        written.append(paths.oauth);
    for (const QString& path : written)
    {
        const int code = SharedFolder::giveFolderGroupRights(QFile::encodeName(path).toStdString());
        if (code != 0 && warnings)
            warnings->append(dataFolderRefusal(path, code));
    }
    return true;
}

bool setJobStatus(const Paths& paths, const QString& jobId, const QString& status, StatusWrite* outcome,
                  Failure* failure, int lockTimeoutMs)
{
    *outcome = StatusWrite::NoJob;
    ConfigFileLock lock(paths.configuration);
    QString error;
    if (!lock.lock(ConfigFileLock::Exclusive, lockTimeoutMs, &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }
    bool exists = false;
    Zor::Section document;
    if (!readConfigurationDocument(paths.configuration, &exists, &document, &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }
    const Zor::Section& constDocument = document;
    if (!exists || !constDocument.getSection("Configuration").hasSection("Jobs"))
        return true;
    Zor::Section& jobs = document["Configuration"]["Jobs"];
    bool found = false;
    bool changed = false;
    for (unsigned int i = 0; i < jobs.getSectionCount(); ++i)
    {
        Zor::Section& job = jobs.getSection(i);
        if (valueText(job, "JobID") != jobId)
            continue;
        found = true;
        if (valueText(job, "Status") == status)
            continue;
        setValueText(job, "Status", status);
        changed = true;
    }
    if (!found)
        return true;
    *outcome = StatusWrite::Unchanged;
    if (!changed)
        return true;
    if (!writeWholeFile(paths.configuration, treeText(document), &error))
    {
        *failure = failed(s_saveFailed, paths.configuration, error);
        return false;
    }
    *outcome = StatusWrite::Written;
    (void)SharedFolder::giveFolderGroupRights(QFile::encodeName(paths.configuration).toStdString());
    return true;
}

} // namespace Zor::Vyr::ConfigurationStore
