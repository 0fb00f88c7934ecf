#pragma once

// Reading and saving the job configuration with its side files as the service does: under the
// configuration-file lock, each file replaced whole, the side files before "Config.xml" (the
// service reloads when that changes and must find the secrets). A file that exists but cannot
// be read is never overwritten.

#include "config/ConfigurationFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace Zor::Vyr::ConfigurationStore
{

// Why reading or saving failed: the label key of the message, its %1 and a detail line (the
// reason, never a secret).
struct Failure
{
    QString messageKey;
    QString argument;
    QString detail;
};

// How long reading and saving wait for the lock.
constexpr int s_nLockTimeoutMs = 5000;

// Makes the key file named in the program's settings (Security/SideFileKeyFile; empty: built-in
// key) the process's side-file key; false with the reason when the file is refused.
bool useConfiguredKey(QString* error);

// The three trees as read from disk.
struct Files
{
    bool configurationExists = false;
    Zor::Section document;
    Zor::Section passwordRoot;
    Zor::Section oauthRoot;
};

// Reads the configuration and its side files (the ".oauth" file only when the configuration
// turns OAuth on) under the shared lock; without it where this user may not open the lock file (a
// folder it may only read). A missing file gives an empty tree; an existing file that cannot be read
// or deciphered is a failure ("messageFRWConfigurationFileReadFailed" with its path).
bool readFiles(const ConfigurationFile::Paths& paths, Files* files, Failure* failure,
               int lockTimeoutMs = s_nLockTimeoutMs);

// One save: the global values of the pages, the passwords, the job to merge (an empty section
// keeps every job as the file holds it), and with OAuth on the client values of the page and the
// tokens of a grant made since the last save (absent: the file's current tokens are kept).
struct SaveRequest
{
    ConfigurationFile::Values exportOptions;
    ConfigurationFile::Values connection;
    QString password;
    QString proxyPassword;
    Zor::Section job;
    // The global values of the configuration the pages were read from: where the file to save
    // does not exist yet, those that no page writes are taken from here.
    QMap<QString, QString> readExportOptions;
    QMap<QString, QString> readConnection;
    bool useOAuth = false;
    QMap<QString, QString> oauthClient;
    std::optional<QMap<QString, QString>> grantedTokens;
    // A job's own save (or removal): where the file exists, its global values, the login's secrets
    // and the ".oauth" file stay as they are, whatever the pages hold.
    bool jobOnly = false;
    int lockTimeoutMs = s_nLockTimeoutMs;
};

// Saves; on failure nothing was written (or, for a failed last write, the files already replaced
// are whole and readable). warnings lists what failed after the files were written (access
// rights); globalsWritten tells whether the request's global values went into the file.
bool save(const ConfigurationFile::Paths& paths, const SaveRequest& request, Failure* failure,
          QStringList* warnings = nullptr, bool* globalsWritten = nullptr);

// What setJobStatus found in the file.
enum class StatusWrite
{
    Written,   // the status was written
    Unchanged, // the job has that status already
    NoJob      // the job is not in the file (or there is no file): nothing is stored
};

// Sets one job's "Status" in the configuration as it stands under the lock, and nothing else:
// the other values of the job, the other jobs and the global values stay as the file holds them.
// Writes nothing when the job is not in the file or already has that status.
bool setJobStatus(const ConfigurationFile::Paths& paths, const QString& jobId, const QString& status,
                  StatusWrite* outcome, Failure* failure, int lockTimeoutMs = s_nLockTimeoutMs);

// The OAuth token names of the ".oauth" file.
const QStringList& oauthTokenNames();

} // namespace Zor::Vyr::ConfigurationStore
