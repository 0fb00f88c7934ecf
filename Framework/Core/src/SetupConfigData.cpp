/*
 * Loads the machine-wide setup.xml through SetupFile and turns its Setup/Settings values into
 * paths, database settings, a host list and the allowed IP versions. The constructor parses the
 * file and copies the plain text values. initAfterLogCreation goes back to the same parsed
 * document, so SetupFile must still hold it by then. initDataPaths settles the data root and
 * derives the folder paths from it, and has to run before createZorDataFolders, which only walks
 * the paths found there.
 */
#include <Zor/Vyr/SetupConfigData.h>

#include <Zor/Section.h>
#include <Zor/SocketAddress.h>
#include <Zor/Vyr/Application.h>
#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/StringConversion.h>

#include "FrameworkLog.h"
#include "SetupFile.h"

#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

namespace Zor::Vyr
{

// Last resort for the data root: initDataPaths falls back to it when neither setup.xml nor the
// application's own settings name one.
QString SetupConfigData::defaultZorDataPath()
{
    return QDir(CommonAppData::path()).absoluteFilePath(QStringLiteral("zordata"));
}

namespace
{
// One value element under Setup/Settings: its text taken as UTF-8 and trimmed; empty when the
// element is missing. An element that holds more than one text (nested elements, comments)
// is no value: it reads as empty and is reported.
QString settingValue(const Zor::Section& settings, const char* name, bool* malformed = nullptr)
{
    // Cleared before the first return, so a caller may test the flag whichever way this function
    // ends.
    if (malformed)
        *malformed = false;
    // A missing element gives the same empty text as an empty one and does not set the flag; a
    // caller that must tell them apart has to ask hasSection itself.
    if (!settings.hasSection(name))
        return QString();
    try
    {
        return fromZorString(settings[name].getText()).trimmed();
    }
    catch (...)
    {
        if (malformed)
            *malformed = true;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Invalid value of " << name << " in setup config, taken as empty";
        return QString();
    }
}

// Returns a reference into the document SetupFile keeps, not a snapshot: do not hold it across
// another SetupFile::read or SetupFile::clear.
const Zor::Section& settingsSection()
{
    const Zor::Section& document = SetupFile::section();
    return document["Setup"]["Settings"];
}
} // namespace

SetupConfigData::SetupConfigData()
{
    // The path and the expected flag are set before the file is read, because
    // reportMissingSetupFile uses both when reading fails.
    m_setupFilePath = QDir::toNativeSeparators(
        QFileInfo(QDir(Application::updaterConfigPath()), QStringLiteral("setup.xml")).absoluteFilePath());
    // Most machines have no setup file: its absence is worth a warning only where the machine
    // configuration names its folder, or where a file is there but unreadable.
    m_setupFileExpected = Application::updaterConfigPath() != Application::defaultUpdaterConfigPath() ||
                          QFileInfo::exists(m_setupFilePath);
    if (!SetupFile::read(m_setupFilePath))
    {
        // Leaving here keeps the value members empty. For m_zorDataPath that is what makes
        // initDataPaths turn to the local configuration.
        reportMissingSetupFile();
        return;
    }
    m_setupXmlFound = true;
    frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "Loaded setup config from " << m_setupFilePath;

    const Zor::Section& settings = settingsSection();
    m_dataDirPath = settingValue(settings, "datadir");
    m_driveDirPath = settingValue(settings, "drivedir");
    m_installDirPath = settingValue(settings, "installdir");
    m_logDirPath = settingValue(settings, "logdir");
    m_zorDataPath = settingValue(settings, "zordata");
    m_databasePath = settingValue(settings, "zordatabase");
    m_databaseType = settingValue(settings, "dbtype");
    const QString hosts = settingValue(settings, "HostList");
    // Splitting an empty text while keeping empty parts would give a list with one empty host, so
    // the list is left untouched instead. Empty parts inside a real list survive: "a;;b" gives
    // three entries, the second one empty.
    if (!hosts.isEmpty())
        m_listedHosts = hosts.split(QLatin1Char(';'), Qt::KeepEmptyParts);
    m_cipherFilter = settingValue(settings, "zorNativeDisabledCipherSuites");
}

SetupConfigData::~SetupConfigData() = default;

// The text is a warning for an expected file and only a trace line otherwise. The constructor and
// initAfterLogCreation both call it, so one missing file is reported by each of them.
void SetupConfigData::reportMissingSetupFile() const
{
    if (m_setupFileExpected)
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "Failed to load setup config at " << m_setupFilePath;
    else
        frameworkLog(Zor::LOG_TRACE, Zor::LOG_TYPE_A) << "No setup config at " << m_setupFilePath;
}

// Decides which IP versions sockets may use. Without a setup file s_AllowedTypes is not touched at
// all; with one it is always assigned, at first to IPv4 only.
void SetupConfigData::initAfterLogCreation()
{
    if (!m_setupXmlFound)
    {
        reportMissingSetupFile();
        return;
    }
    // Set before the list is looked at, so that the early return for a missing or unreadable list
    // already leaves IPv4 only in force.
    Zor::SocketAddress::s_AllowedTypes = Zor::SocketAddress::AllowIPv4;

    const Zor::Section& settings = settingsSection();
    bool malformed = false;
    const QString protocols = settingValue(settings, "allowed_protocols", &malformed);
    // An unreadable list counts as a missing one (IPv4 only), not as an empty one (IPv6 only).
    if (!settings.hasSection("allowed_protocols") || malformed)
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Missing allowed_protocols, fallback to IPv4 only";
        return;
    }

    // Both flags start off and the entries switch them on: "ipv6, IPv4" sets ipv6, then ipv4, and
    // ends as AllowBoth.
    bool ipv4 = false;
    bool ipv6 = false;
    // An empty element is a list without any piece (and so allows IPv6 only).
    const QStringList pieces = protocols.isEmpty() ? QStringList() : protocols.split(QLatin1Char(','));
    // An empty piece is an invalid entry too. "IPv4,IPv6," splits into three pieces, and the empty
    // last one sets ipv4 and clears ipv6, so the result is IPv4 only.
    for (const QString& piece : pieces)
    {
        QString entry = piece;
        // Only spaces and tabs are cut from the ends of a piece; a line break next to a comma
        // stays in the entry and makes it invalid.
        while (!entry.isEmpty() && (entry.front() == QLatin1Char(' ') || entry.front() == QLatin1Char('\t')))
            entry.remove(0, 1);
        while (!entry.isEmpty() && (entry.back() == QLatin1Char(' ') || entry.back() == QLatin1Char('\t')))
            entry.chop(1);
        // The comparison ignores case through this copy, while the log below shows the entry as it
        // was written.
        const QString upper = entry.toUpper();
        if (upper == QLatin1String("IPV4"))
            ipv4 = true;
        else if (upper == QLatin1String("IPV6"))
            ipv6 = true;
        else
        {
            frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
                << "Invalid entry in allowed_protocols, fallback to IPv4 only :" << entry;
            ipv4 = true;
            ipv6 = false;
        }
    }

    if (ipv4 && ipv6)
    {
        Zor::SocketAddress::s_AllowedTypes = Zor::SocketAddress::AllowBoth;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Allow IPv4 and IPv6";
    }
    else if (ipv4)
    {
        Zor::SocketAddress::s_AllowedTypes = Zor::SocketAddress::AllowIPv4;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Allow IPv4 only";
    }
    else
    {
        // Reached with an empty list or one that names nothing but IPv6, since an invalid entry
        // sets ipv4.
        Zor::SocketAddress::s_AllowedTypes = Zor::SocketAddress::AllowIPv6;
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A) << "Allow IPv6 only";
    }
    // Filled in only when a list was read; the early returns above leave the member as it was.
    m_preferredLocalAddress = fromZorString(Zor::SocketAddress::getPrefferedLocalAddress());
}

// Order of choice for the data root: the zordata value of setup.xml, then the application setting
// RecordingDirectories/DataDir, then defaultZorDataPath. The choice is written back to
// m_zorDataPath, so a second call finds it filled and logs it as coming from the global setup
// configuration.
void SetupConfigData::initDataPaths()
{
    if (m_zorDataPath.isEmpty())
    {
        // There may be no Application object yet; the setting cannot be asked for then and the
        // default is used directly.
        Application* app = Application::instance();
        m_zorDataPath =
            app ? app->setting(QStringLiteral("RecordingDirectories/DataDir"), defaultZorDataPath())
                      .toString()
                : defaultZorDataPath();
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
            << "Using data dir from local configuration: " << m_zorDataPath;
    }
    else
    {
        frameworkLog(Zor::LOG_ALWAYS, Zor::LOG_TYPE_A)
            << "Using data dir from global setup configuration: " << m_zorDataPath;
    }

    // absoluteFilePath also makes a relative data root absolute, against the current directory at
    // the time of this call. With the root /data the first path becomes /data/ActiveRecordings.
    const QDir data(m_zorDataPath);
    m_activeRecordingsDirPath = data.absoluteFilePath(QStringLiteral("ActiveRecordings"));
    m_finishedRecordingsDirPath = data.absoluteFilePath(QStringLiteral("FinishedRecordings"));
    m_finishedConversationsDirPath = data.absoluteFilePath(QStringLiteral("FinishedConversations"));
    m_callPoolDirPath = data.absoluteFilePath(QStringLiteral("CallPool"));
    m_invalidRecordingsDirPath = data.absoluteFilePath(QStringLiteral("InvalidRecordings"));
    m_invalidMetadataDirPath = data.absoluteFilePath(QStringLiteral("InvalidMetadata"));
    m_packageCacheDirPath = data.absoluteFilePath(QStringLiteral("PackageCache"));
    m_deviceCacheDirPath = data.absoluteFilePath(QStringLiteral("DeviceCache"));
    m_exportTempDirPath = data.absoluteFilePath(QStringLiteral("Export"));
    m_finishedImportDirPath = data.absoluteFilePath(QStringLiteral("FinishedImports"));
    m_invalidImportDirPath = data.absoluteFilePath(QStringLiteral("InvalidImports"));
    m_activeCompressionsDirPath = data.absoluteFilePath(QStringLiteral("ActiveCompressions"));
    m_packagesSizeDirPath = data.absoluteFilePath(QStringLiteral("PackagesSizePath"));
    m_rcInfosDirPath = data.absoluteFilePath(QStringLiteral("RCInfos"));
    // Nested one level deeper than the others, inside RCInfos.
    m_rcInfosFailedDirPath = QDir(m_rcInfosDirPath).absoluteFilePath(QStringLiteral("Failed"));
    m_emotionDetectionDirPath = data.absoluteFilePath(QStringLiteral("EmotionDetection"));
    m_notificationsDirPath = data.absoluteFilePath(QStringLiteral("Notifications"));
    m_audioAnalysisDirPath = data.absoluteFilePath(QStringLiteral("AudioAnalysis"));
    m_activeImportsDirPath = data.absoluteFilePath(QStringLiteral("ActiveImports"));
    m_activeRebuildsDirPath = data.absoluteFilePath(QStringLiteral("ActiveRebuilds"));
}

void SetupConfigData::createZorDataFolders() const
{
    // The list holds pointers to the members, which spares copying the strings. A new folder needs
    // a line in initDataPaths and an entry here; RCInfos stands before its subfolder Failed.
    for (const QString* folder : {&m_activeCompressionsDirPath, &m_activeRecordingsDirPath,
                                  &m_finishedRecordingsDirPath, &m_finishedConversationsDirPath,
                                  &m_callPoolDirPath,           &m_invalidRecordingsDirPath,
                                  &m_invalidMetadataDirPath,    &m_packageCacheDirPath,
                                  &m_deviceCacheDirPath,        &m_exportTempDirPath,
                                  &m_finishedImportDirPath,     &m_invalidImportDirPath,
                                  &m_packagesSizeDirPath,       &m_rcInfosDirPath,
                                  &m_rcInfosFailedDirPath,      &m_emotionDetectionDirPath,
                                  &m_audioAnalysisDirPath,      &m_notificationsDirPath,
                                  &m_activeImportsDirPath,      &m_activeRebuildsDirPath})
        Application::createConfiguredPath(*folder);
}

} // namespace Zor::Vyr
