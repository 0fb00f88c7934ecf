/*
 * Publishes locally staged files to an SMB share and appends CSV rows to files there.
 * connectNetworkShare comes first, as it stores the settings and creates the connector that the
 * other methods work through. A file is written to the path that stagingPath gives for its target,
 * then publish copies it to the share and deletes the local copy. A failed connect is signalled
 * through the report, while the later steps hand their reason back in error. The record of folders
 * already swept for leftovers is shared by all objects of the process, under its own mutex.
 */
#include "NetworkShareDestination.h"

#include <Zor/Vyr/FileHelpers.h>
#include <Zor/Vyr/LogMessage.h>

#include <QDir>
#include <QFileInfo>

#include <mutex>
#include <set>

namespace Zor::Vyr
{

namespace
{

// The longest remote name the share connection takes (a fixed buffer of 260 wide characters
// with its terminating zero where the job's settings come from).
constexpr int s_maxRemoteName = 259;

// Server and share are compared with case, so another spelling of the same login merely leads to a
// new connector.
bool sameLogin(const ShareLogin& a, const ShareLogin& b)
{
    return a.server == b.server && a.share == b.share && a.user == b.user && a.password == b.password &&
           a.port == b.port;
}

// The export folders on shares whose leftovers this process has removed.
std::mutex& sweptMutex()
{
    // A static inside a function is created at its first use, and the language makes that safe
    // when several threads arrive together.
    static std::mutex mutex;
    return mutex;
}
std::set<QString>& sweptFolders()
{
    static std::set<QString> folders;
    return folders;
}

} // namespace

NetworkShareDestination::NetworkShareDestination(DestinationReport report) : m_report(std::move(report)) {}

NetworkShareDestination::~NetworkShareDestination() = default;

QString NetworkShareDestination::remoteName(const DestinationSettings& settings)
{
    ShareLogin login = settings.share;
    return ShareConnector(login).remoteName();
}

bool NetworkShareDestination::connectNetworkShare(const DestinationSettings& settings)
{
    m_connected = false;
    m_settings = settings;
    const QString remote = remoteName(settings);
    QString error;
    // A name of 259 characters passes and one of 260 is refused before any connection is tried.
    if (remote.size() > s_maxRemoteName)
        error = QStringLiteral("the remote name has more than %1 characters").arg(s_maxRemoteName);
    else
    {
        // The SMB session of an unchanged login is kept from one conversation to the next, as the
        // system keeps a connected share; the access check runs every time.
        if (!m_connector || !sameLogin(m_connector->login(), settings.share))
            m_connector = std::make_unique<ShareConnector>(settings.share);
        if (m_connector->connect(&error))
        {
            m_connected = true;
            removeLeftoversOnce();
            return true;
        }
    }
    m_report.error(QStringLiteral("Failed to connect to server '%1' with user '%2': %3")
                       .arg(remote, settings.share.user, error));
    return false;
}

// Runs after each successful connect but sweeps a folder once per process, unless a sweep fails.
// An export path outside the connected share is left alone.
void NetworkShareDestination::removeLeftoversOnce()
{
    QString relative;
    if (!m_connector->isOnShare(m_settings.exportPath, &relative))
        return;
    // Server SRV1, port 0, share Data and folder Out give "srv1:0/data/out". The lower case makes
    // different spellings count as one folder.
    const QString key = QStringLiteral("%1:%2/%3/%4")
                            .arg(m_settings.share.server.toLower())
                            .arg(m_settings.share.port)
                            .arg(m_settings.share.share.toLower(), relative.toLower());
    {
        // The key is entered before the sweep, so a second thread that connects meanwhile skips
        // the folder. The lock ends with this block and is not held during the work on the share.
        std::lock_guard<std::mutex> guard(sweptMutex());
        if (!sweptFolders().insert(key).second)
            return;
    }
    int removed = 0;
    QString error;
    if (!m_connector->removeLeftovers(m_settings.exportPath, &removed, &error))
    {
        // Tried again at the next connect.
        std::lock_guard<std::mutex> guard(sweptMutex());
        sweptFolders().erase(key);
        LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Couldn't look for temporary files of interrupted copies in " << m_settings.exportPath << ": "
            << error;
    }
    // Stands outside the failure branch, so files counted before a sweep broke off are reported
    // too.
    if (removed > 0)
        LogMessage(m_report.logger, m_report.logHeader, Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Removed " << removed << " temporary files of interrupted copies from "
            << m_settings.exportPath;
}

QString NetworkShareDestination::stagingPath(const QString& uncTarget, QString* error) const
{
    QString relative;
    // An empty relative part means that the target is the share itself, which names no file.
    if (!m_connector || !m_connector->isOnShare(uncTarget, &relative) || relative.isEmpty())
    {
        if (error)
            *error = QStringLiteral("'%1' is no file on the connected share").arg(uncTarget);
        return QString();
    }
    // For job J in /work, server SRV1, share Data and the relative path out/a.xml, the result is
    // /work/J/share-staging/srv1/data/out/a.xml. Server and share are part of it so that equal
    // relative paths on two shares do not collide.
    const QString base = QDir(m_settings.workingDirectory)
                             .absoluteFilePath(m_settings.jobId + QStringLiteral("/share-staging/") +
                                               m_settings.share.server.toLower() + QLatin1Char('/') +
                                               m_settings.share.share.toLower());
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + relative);
    // Only the parent folder is made; writing the file itself is left to the caller.
    if (!makeStagingFolder(m_settings.workingDirectory, QFileInfo(path).absolutePath(), error))
        return QString();
    return path;
}

bool NetworkShareDestination::publish(const QString& uncTarget, QString* error)
{
    // Works out the same path that the caller got from stagingPath for this target, so the
    // finished file must already be there.
    const QString local = stagingPath(uncTarget, error);
    if (local.isEmpty())
        return false;
    // When the copy fails the staged file stays. It is deleted only after a successful copy, and
    // the outcome of that deletion does not change the result.
    if (!m_connector->copyFile(local, uncTarget, error))
        return false;
    _deleteFile(local, m_report.logger, m_report.logHeader);
    return true;
}

bool NetworkShareDestination::makePath(const QString& uncFolder, QString* error)
{
    if (!m_connector)
    {
        if (error)
            *error = QStringLiteral("the share is not connected");
        return false;
    }
    return m_connector->makePath(uncFolder, error);
}

bool NetworkShareDestination::exists(const QString& uncPath)
{
    return m_connector && m_connector->exists(uncPath);
}

bool NetworkShareDestination::appendCsvRows(const QString& uncTarget, const QByteArray& header,
                                            const QByteArray& rows, bool* created, QString* error)
{
    if (!m_connector)
    {
        if (error)
            *error = QStringLiteral("the share is not connected");
        return false;
    }
    // Rows go to the file on the share directly, without a staged copy, so publish is not needed
    // afterwards.
    return m_connector->appendFile(uncTarget, rows, header, created, error);
}

} // namespace Zor::Vyr
