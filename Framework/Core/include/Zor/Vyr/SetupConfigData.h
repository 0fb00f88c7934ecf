#pragma once

#include <Zor/Vyr/CoreExport.h>

#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// The installation's setup values, read once per process from "setup.xml" in the updater
// configuration folder, with the data sub-folders derived from the recording data folder.
class ZOR_CORE_EXPORT SetupConfigData
{
public:
    // Recording data folder used when neither the setup file nor the settings file names one:
    // "zordata" in the common application-data folder (/var/lib/zor/zordata, or below
    // ZOR_COMMON_APPDATA, so that a scratch installation names no folder outside it).
    static QString defaultZorDataPath();

    // Reads "setup.xml"; every value stays empty when it cannot be read.
    SetupConfigData();
    // Copies every value.
    SetupConfigData(const SetupConfigData& other) = default;
    // Moves every value.
    SetupConfigData(SetupConfigData&& other) = default;
    // Copies every value.
    SetupConfigData& operator=(const SetupConfigData& other) = default;
    // Moves every value.
    SetupConfigData& operator=(SetupConfigData&& other) = default;
    // Destroys the values.
    ~SetupConfigData();

    // Applies "allowed_protocols" to the address families of name resolution (once logging runs).
    void initAfterLogCreation();
    // Decides the recording data folder (setup file, else the settings file) and fills the sub-folders.
    void initDataPaths();
    // Creates every data sub-folder that is missing.
    void createZorDataFolders() const;

    // True when "setup.xml" was read.
    bool setupXmlFound() const { return m_setupXmlFound; }
    // The install folder.
    const QString& installDirPath() const { return m_installDirPath; }
    // The drive folder.
    const QString& driveDirPath() const { return m_driveDirPath; }
    // The data folder: base of the programs' working folders.
    const QString& dataDirPath() const { return m_dataDirPath; }
    // The log folder: base of the programs' log folders.
    const QString& logDirPath() const { return m_logDirPath; }
    // The recording data folder: base of the data sub-folders.
    const QString& zorDataPath() const { return m_zorDataPath; }
    // The database path.
    const QString& databasePath() const { return m_databasePath; }
    // The database type.
    const QString& databaseType() const { return m_databaseType; }
    // The host list.
    const QStringList& listedHosts() const { return m_listedHosts; }
    // TLS cipher suites to leave out.
    const QString& cipherFilter() const { return m_cipherFilter; }
    // "ActiveRecordings" in the recording data folder.
    const QString& activeRecordingsDirPath() const { return m_activeRecordingsDirPath; }
    // "FinishedRecordings" in the recording data folder.
    const QString& finishedRecordingsDirPath() const { return m_finishedRecordingsDirPath; }
    // "FinishedConversations" in the recording data folder.
    const QString& finishedConversationsDirPath() const { return m_finishedConversationsDirPath; }
    // "CallPool" in the recording data folder.
    const QString& callPoolDirPath() const { return m_callPoolDirPath; }
    // "InvalidRecordings" in the recording data folder.
    const QString& invalidRecordingsDirPath() const { return m_invalidRecordingsDirPath; }
    // "InvalidMetadata" in the recording data folder.
    const QString& invalidMetadataDirPath() const { return m_invalidMetadataDirPath; }
    // "PackageCache" in the recording data folder.
    const QString& packageCacheDirPath() const { return m_packageCacheDirPath; }
    // "DeviceCache" in the recording data folder.
    const QString& deviceCacheDirPath() const { return m_deviceCacheDirPath; }
    // "Export" in the recording data folder.
    const QString& exportTempDirPath() const { return m_exportTempDirPath; }
    // "FinishedImports" in the recording data folder.
    const QString& finishedImportDirPath() const { return m_finishedImportDirPath; }
    // "InvalidImports" in the recording data folder.
    const QString& invalidImportDirPath() const { return m_invalidImportDirPath; }
    // "ActiveCompressions" in the recording data folder.
    const QString& activeCompressionsDirPath() const { return m_activeCompressionsDirPath; }
    // "PackagesSizePath" in the recording data folder.
    const QString& packagesSizeDirPath() const { return m_packagesSizeDirPath; }
    // "RCInfos" in the recording data folder.
    const QString& rcInfosDirPath() const { return m_rcInfosDirPath; }
    // "Failed" in the RC infos folder.
    const QString& rcInfosFailedDirPath() const { return m_rcInfosFailedDirPath; }
    // "EmotionDetection" in the recording data folder.
    const QString& emotionDetectionDirPath() const { return m_emotionDetectionDirPath; }
    // "Notifications" in the recording data folder.
    const QString& notificationsDirPath() const { return m_notificationsDirPath; }
    // "AudioAnalysis" in the recording data folder.
    const QString& audioAnalysisDirPath() const { return m_audioAnalysisDirPath; }
    // "ActiveImports" in the recording data folder.
    const QString& activeImportsDirPath() const { return m_activeImportsDirPath; }
    // "ActiveRebuilds" in the recording data folder.
    const QString& activeRebuildsDirPath() const { return m_activeRebuildsDirPath; }
    // The loopback address of the allowed address family (set by initAfterLogCreation).
    const QString& preferredLocalAddress() const { return m_preferredLocalAddress; }

private:
    bool m_setupXmlFound = false;
    QString m_installDirPath;
    QString m_driveDirPath;
    QString m_dataDirPath;
    QString m_logDirPath;
    QString m_zorDataPath;
    QString m_databasePath;
    QString m_databaseType;
    QStringList m_listedHosts;
    QString m_cipherFilter;
    QString m_activeRecordingsDirPath;
    QString m_finishedRecordingsDirPath;
    QString m_finishedConversationsDirPath;
    QString m_callPoolDirPath;
    QString m_invalidRecordingsDirPath;
    QString m_invalidMetadataDirPath;
    QString m_packageCacheDirPath;
    QString m_deviceCacheDirPath;
    QString m_exportTempDirPath;
    QString m_finishedImportDirPath;
    QString m_invalidImportDirPath;
    QString m_activeCompressionsDirPath;
    QString m_packagesSizeDirPath;
    QString m_rcInfosDirPath;
    QString m_rcInfosFailedDirPath;
    QString m_emotionDetectionDirPath;
    QString m_notificationsDirPath;
    QString m_audioAnalysisDirPath;
    QString m_activeImportsDirPath;
    QString m_activeRebuildsDirPath;
    QString m_preferredLocalAddress;
    // Where "setup.xml" was looked for.
    QString m_setupFilePath;
    // True when a setup file should be there: its folder is configured, or a file is there.
    bool m_setupFileExpected = false;

    // Warns about a setup file that could not be read where one is expected.
    void reportMissingSetupFile() const;
};

} // namespace Zor::Vyr
