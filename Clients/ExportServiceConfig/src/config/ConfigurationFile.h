#pragma once

// The job configuration file "Config.xml" and its side files as trees: what reading takes out of
// them and how saving merges one job into them. Nothing here touches a file or a widget, so the
// rules are tested as tables and fuzzed; ConfigurationStore does the file work around them.

#include <Zor/Section.h>

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

namespace Zor::Vyr::ConfigurationFile
{

// The three files of one configuration, all named from the configuration-file field's text.
struct Paths
{
    QString configuration; // the text, with ".xml" added when its suffix is not "xml" (any case)
    QString password;      // configuration + ".password", where the service looks
    QString oauth;         // configuration + ".oauth"
};

// The paths for the field's text; nullopt for an empty text.
std::optional<Paths> pathsFor(const QString& fieldText);

// Ordered values of one section, by key.
using Values = QList<QPair<QString, QString>>;

// The text of a value of the section; empty when absent.
QString valueText(const Zor::Section& section, const char* key);
// Sets the value (replacing the first of that key, else appending).
void setValueText(Zor::Section& section, const char* key, const QString& value);
// The tree as the files hold it: indented, elements only, with the XML declaration.
QByteArray treeText(const Zor::Section& tree);
// Reads XML text into the tree; rootOnly makes the root element's children the tree's. False with
// the reason in error.
bool parseTree(const QByteArray& text, bool rootOnly, Zor::Section* tree, QString* error = nullptr);

// A job's secrets as the ".password" side file holds them.
struct JobSecret
{
    std::optional<QString> sharePassword;
    std::optional<QString> azureAccountKey;
};
// The secrets of the ".password" tree (root-only read), by job id; later entries replace earlier.
QMap<QString, JobSecret> jobSecrets(const Zor::Section& passwordRoot);

// What one reading takes out of the three trees.
struct Content
{
    bool hasConfiguration = false;
    bool hasExportOptions = false;
    bool hasConnection = false;
    QMap<QString, QString> exportOptions;
    QMap<QString, QString> connection;
    // The job sections in file order, secrets put back and "DriveType" completed.
    QList<Zor::Section> jobs;
    // The file had the older single-job form; jobs holds its one converted job.
    bool converted = false;
    std::optional<QString> password;
    std::optional<QString> proxyPassword;
    // The ".oauth" tree's values (client values and tokens), each when present.
    QMap<QString, QString> oauth;
};

// Reads the configuration document (not root-only: its child is "Configuration"), the ".password"
// and the ".oauth" trees (root-only; empty trees when the files are missing). The new job id is
// asked for only when a single-job file is converted.
Content readContent(const Zor::Section& document, const Zor::Section& passwordRoot,
                    const Zor::Section& oauthRoot, const std::function<QString()>& newJobId);

// The one job of a file of the single-job form ("Configuration" without "Jobs").
Zor::Section convertSingleJob(const Zor::Section& configuration, const QString& jobId);

// Merges one job section into the file's "Jobs" and the side file's "Jobs" lists. "SaveJob"
// true stores it (in place when its id is listed, else appended), false removes it. Every
// "SharePassword" and "AzureAccountKey" of the job's "Connection" moves into its side-file entry,
// whatever the destination type, so that no secret stays in the configuration file. A section
// without "JobID" changes nothing.
void mergeJob(Zor::Section job, Zor::Section& fileJobs, Zor::Section& sideJobs);

// A global section: the given values in their order, then the values of the file's own section
// that none of them names (the service's settings no page edits).
Zor::Section buildGlobalSection(const char* name, const Values& values, const Zor::Section& fileSection);
// "Configuration" with its "ExportOptions", "Connection" and "Jobs" (also when empty), as a
// document to write.
Zor::Section buildConfiguration(const Zor::Section& exportOptions, const Zor::Section& connection,
                                const Zor::Section& jobs);
// The ".password" tree: "Configuration"/"Connection" with the two passwords and the job list.
Zor::Section buildPasswordTree(const QString& password, const QString& proxyPassword,
                               const Zor::Section& jobs);
// The ".oauth" tree, its values in the order both programs write them; absent values are empty.
Zor::Section buildOAuthTree(const QMap<QString, QString>& values);
// The ".oauth" value names in that order.
const QList<const char*>& oauthValueNames();

// The job list "Jobs" of a configuration document and of a ".password" tree; empty lists when
// absent.
Zor::Section fileJobList(const Zor::Section& document);
Zor::Section sideJobList(const Zor::Section& passwordRoot);

} // namespace Zor::Vyr::ConfigurationFile
