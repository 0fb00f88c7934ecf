/*
 * Translates between the section trees of the configuration file with its two side files and the
 * values and jobs that the program edits. On reading, readContent joins the three trees: it puts
 * each job's secrets from the password tree into the job, and turns a file without a job list into
 * a single job. On saving, mergeJob works each edited job into the lists that fileJobList and
 * sideJobList copy out, and takes the secrets out of the job again. The build functions then wrap
 * the results into whole documents, which treeText turns into bytes. Secrets and jobs are matched
 * by JobID, so that value must stay the same in both files.
 */
#include "config/ConfigurationFile.h"

#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/Vyr/ConfigurationXml.h>
#include <Zor/Vyr/FileFormat.h>
#include <Zor/Vyr/ModelEnums.h>
#include <Zor/Vyr/StringConversion.h>

#include <QFileInfo>

namespace Zor::Vyr::ConfigurationFile
{

namespace
{
QString driveTypeKey(ModelDriveType::DriveType type)
{
    return enumKey<ModelDriveType::DriveType>(type);
}

// Every value of the section by key (the first of a key wins, as a lookup finds it).
QMap<QString, QString> valueMap(const Zor::Section& section)
{
    QMap<QString, QString> values;
    const unsigned int count = section.getValueCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        const Zor::Section::Value& value = section.getValue(i);
        const QString key = fromZorString(value.getKey());
        if (!values.contains(key))
            values.insert(key, fromZorString(value.getString()));
    }
    return values;
}

// A copy of the named sub-section, or an empty section of that name.
Zor::Section childOrEmpty(const Zor::Section& parent, const char* name)
{
    if (parent.hasSection(name))
    {
        Zor::Section copy(name);
        copy.set(parent.getSection(name));
        return copy;
    }
    return Zor::Section(name);
}

// The keys that mergeJob moves from a job's Connection into its entry for the password file.
// jobSecrets and readContent name the same two keys for the way back, so a further secret has to
// be added there as well.
const char* const s_secretKeys[] = {"SharePassword", "AzureAccountKey"};

// The stored job's "ResetMode", when it has one, in place of the job's.
void keepResetMode(const Zor::Section& stored, Zor::Section& job)
{
    const Zor::Section& storedOptions = stored.getSection("ExportOptions");
    if (!storedOptions.hasValue("ResetMode"))
        return;
    Zor::Section& options = job.getSection("ExportOptions");
    setValueText(options, "ResetMode", valueText(storedOptions, "ResetMode"));
}
} // namespace

// An empty field gives no paths. "jobs" becomes "jobs.xml", "jobs.XML" stays as typed, and
// "jobs.txt" becomes "jobs.txt.xml". The side files' suffixes are appended to that whole name, so
// they follow the ".xml" and do not replace it.
std::optional<Paths> pathsFor(const QString& fieldText)
{
    if (fieldText.isEmpty())
        return std::nullopt;
    Paths paths;
    paths.configuration = fieldText;
    if (QFileInfo(fieldText).suffix().toLower() != QLatin1String("xml"))
        paths.configuration += QLatin1String(".xml");
    paths.password = paths.configuration + QLatin1String(FileFormat::PasswordSuffix);
    paths.oauth = paths.configuration + QLatin1String(FileFormat::OAuthSuffix);
    return paths;
}

// A missing value and an empty one both give an empty string; callers for whom the difference
// matters ask hasValue as well.
QString valueText(const Zor::Section& section, const char* key)
{
    if (!section.hasValue(key))
        return QString();
    return fromZorString(section.getValue(key).getString());
}

// Also adds the key when the section lacks it, which the build functions rely on when they fill
// new sections.
void setValueText(Zor::Section& section, const char* key, const QString& value)
{
    section.getValue(key).setString(toZorString(value));
}

QByteArray treeText(const Zor::Section& tree)
{
    const Zor::String text = tree.WriteString(true, true, false, Zor::Section::s_defaultWriteCharset,
                                              Zor::String::s_defaultCharset);
    // The bytes are copied with their explicit length, because the Zor::String they come from ends
    // with this function.
    return QByteArray(text.c_str(), static_cast<qsizetype>(text.size()));
}

bool parseTree(const QByteArray& text, bool rootOnly, Zor::Section* tree, QString* error)
{
    // As the service reads it: also a file a Windows tool saved as UTF-16.
    return ConfigurationXml::parse(text, rootOnly, tree, error);
}

// Collects the secrets by JobID from the password file's root element, in which Connection lies
// directly. Entries without a JobID are passed over, as no job could claim them. A key that is
// absent leaves its secret unset, which differs from a stored empty one. If an id occurs twice,
// the later entry replaces the earlier.
QMap<QString, JobSecret> jobSecrets(const Zor::Section& passwordRoot)
{
    QMap<QString, JobSecret> secrets;
    const Zor::Section& connection = passwordRoot.getSection("Connection");
    if (!connection.hasSection("Jobs"))
        return secrets;
    const Zor::Section& jobs = connection.getSection("Jobs");
    const unsigned int count = jobs.getSectionCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        const Zor::Section& entry = jobs.getSection(i);
        if (entry.getSectionType() != Zor::Section::Element || !entry.hasValue("JobID"))
            continue;
        JobSecret secret;
        if (entry.hasValue("SharePassword"))
            secret.sharePassword = valueText(entry, "SharePassword");
        if (entry.hasValue("AzureAccountKey"))
            secret.azureAccountKey = valueText(entry, "AzureAccountKey");
        secrets.insert(valueText(entry, "JobID"), secret);
    }
    return secrets;
}

// Builds one job from a configuration whose settings lie directly below its root, without a job
// list. The id serves as the job's name too, and the job starts out active. The sections are
// copied, so the configuration itself stays as it was.
Zor::Section convertSingleJob(const Zor::Section& configuration, const QString& jobId)
{
    Zor::Section job("Job");
    setValueText(job, "JobID", jobId);
    setValueText(job, "JobName", jobId);
    setValueText(job, "Status", enumKey<ModelJobStatus::JobStatus>(ModelJobStatus::Activate));
    // As for a listed job without one; the service would take a missing one as "Local".
    const bool share = !valueText(configuration.getSection("Connection"), "ShareServer").isEmpty();
    setValueText(job, "DriveType", driveTypeKey(share ? ModelDriveType::Share : ModelDriveType::Local));
    for (const char* name : {"Metadata", "Filename"})
    {
        const Zor::Section& part = configuration.getSection(name);
        // A Metadata or Filename section without "Values" is left out of the job.
        if (part.hasValue("Values"))
            job.add(childOrEmpty(configuration, name));
    }
    if (configuration.hasSection("SearchItems"))
        job.add(childOrEmpty(configuration, "SearchItems"));

    Zor::Section exportOptions("ExportOptions");
    const Zor::Section& fileOptions = configuration.getSection("ExportOptions");
    const QString csvOnly = enumKey<ModelExportItemOld::ExportItems>(ModelExportItemOld::CsvOnly);
    // The old items have CsvOnly, which the job's items express with two values: metadata only, as
    // a single CSV file. This flag steers both replacements in the loop below.
    const bool wasCsvOnly =
        valueText(fileOptions, "ExportItem") == csvOnly && fileOptions.hasValue("ExportItem");
    // Only these keys move into the job, and only where the file has them; a missing key is not
    // written as an empty one.
    for (const char* key :
         {"ExportPath", "ExportSMS", "ExportTranscriptions", "ForceMono", "ResetLastExport", "ScheduleOccur",
          "ScheduleEver", "ScheduleStart", "DeleteRecordings", "DeleteRecordingsItem", "Compression",
          "ExportItem", "MetadataFormat", "ExportFormat", "CsvFileName", "SubDirectory"})
    {
        if (!fileOptions.hasValue(key))
            continue;
        const QString name = QLatin1String(key);
        if (wasCsvOnly && name == QLatin1String("ExportItem"))
        {
            setValueText(exportOptions, "ExportItem",
                         enumKey<ModelExportItem::ExportItems>(ModelExportItem::MetadataOnly));
            setValueText(exportOptions, "MetadataFormat",
                         enumKey<ModelMetaFormat::MetaFormat>(ModelMetaFormat::CsvSingleFile));
            continue;
        }
        // The format was already set together with ExportItem, which comes earlier in the list.
        // Copying the file's own MetadataFormat now would overwrite it.
        if (wasCsvOnly && name == QLatin1String("MetadataFormat"))
            continue;
        setValueText(exportOptions, key, valueText(fileOptions, key));
    }

    Zor::Section connection("Connection");
    const Zor::Section& fileConnection = configuration.getSection("Connection");
    // Only the share's keys go into the job. The other values of this Connection reach the caller
    // through the connection map that readContent fills.
    for (const char* key : {"ShareServer", "ShareName", "ShareUsername"})
        if (fileConnection.hasValue(key))
            setValueText(connection, key, valueText(fileConnection, key));
    // A new id has no secret yet.
    setValueText(connection, "SharePassword", QString());

    job.add(exportOptions);
    job.add(connection);
    return job;
}

// passwordRoot and oauthRoot are root elements, with Connection and OAuth directly in them, while
// document still has its Configuration below it. The side files' values are taken first, so they
// are returned even when the document has no Configuration. newJobId is called only when a file
// without a job list is converted; without such a function the new job's id is empty.
Content readContent(const Zor::Section& document, const Zor::Section& passwordRoot,
                    const Zor::Section& oauthRoot, const std::function<QString()>& newJobId)
{
    Content content;
    const Zor::Section& passwordConnection = passwordRoot.getSection("Connection");
    if (passwordConnection.hasValue("Password"))
        content.password = valueText(passwordConnection, "Password");
    if (passwordConnection.hasValue("ProxyPassword"))
        content.proxyPassword = valueText(passwordConnection, "ProxyPassword");
    content.oauth = valueMap(oauthRoot.getSection("OAuth"));

    if (!document.hasSection("Configuration"))
        return content;
    content.hasConfiguration = true;
    const Zor::Section& configuration = document.getSection("Configuration");
    // A file written by hand may hold the login in clear; as for the service, the side file's
    // value wins. The next save moves it into the side file.
    const Zor::Section& clearConnection = configuration.getSection("Connection");
    // The test is whether the side file had the key at all: an empty password there still wins
    // over one in clear.
    if (!content.password && clearConnection.hasValue("Password"))
        content.password = valueText(clearConnection, "Password");
    if (!content.proxyPassword && clearConnection.hasValue("ProxyPassword"))
        content.proxyPassword = valueText(clearConnection, "ProxyPassword");
    const QMap<QString, JobSecret> secrets = jobSecrets(passwordRoot);
    const QString azure = driveTypeKey(ModelDriveType::Azure);

    if (configuration.hasSection("Jobs"))
    {
        const Zor::Section& jobs = configuration.getSection("Jobs");
        const unsigned int count = jobs.getSectionCount();
        for (unsigned int i = 0; i < count; ++i)
        {
            const Zor::Section& fileJob = jobs.getSection(i);
            // Nodes of the list that are no elements, and jobs without an id, are left out of the
            // result.
            if (fileJob.getSectionType() != Zor::Section::Element || !fileJob.hasValue("JobID"))
                continue;
            // The job is copied under its own section name because the document is const and the
            // secrets are put into the copy.
            Zor::Section job(fileJob.getSectionName());
            job.set(fileJob);
            const QString jobId = valueText(job, "JobID");
            const Zor::Section& constJob = job;
            if (constJob.hasSection("Connection"))
            {
                // As the service reads them: the share password for every destination (a CSV
                // file may lie on a share), the account key for Azure.
                const JobSecret secret = secrets.value(jobId);
                // The writable getSection is called only after the const view has shown that the
                // section exists. A job without an entry in the password file gets an empty secret
                // here.
                Zor::Section& connection = job.getSection("Connection");
                setValueText(connection, "SharePassword", secret.sharePassword.value_or(QString()));
                if (valueText(job, "DriveType") == azure && job.hasValue("DriveType"))
                    setValueText(connection, "AzureAccountKey", secret.azureAccountKey.value_or(QString()));
            }
            // The type is derived only when the file has none: a job with a ShareServer becomes
            // Share, one without becomes Local. Azure is never derived, so the account key above
            // depends on a stored type.
            if (!job.hasValue("DriveType"))
            {
                const bool share = !valueText(constJob.getSection("Connection"), "ShareServer").isEmpty();
                setValueText(job, "DriveType",
                             driveTypeKey(share ? ModelDriveType::Share : ModelDriveType::Local));
            }
            content.jobs.append(job);
        }
    }
    else
    {
        // The converted flag tells the caller that this job was made up from the global settings
        // and is not in the file's list.
        content.jobs.append(convertSingleJob(configuration, newJobId ? newJobId() : QString()));
        content.converted = true;
    }

    // The two flags keep a missing section apart from one that is there but empty, which the maps
    // alone cannot show.
    content.hasExportOptions = configuration.hasSection("ExportOptions");
    content.exportOptions = valueMap(configuration.getSection("ExportOptions"));
    content.hasConnection = configuration.hasSection("Connection");
    content.connection = valueMap(configuration.getSection("Connection"));
    return content;
}

// Works one edited job into both lists, which it changes in place; SaveJob says whether the job is
// stored or deleted. The job comes by value, so the caller's copy keeps its secrets and its
// SaveJob. A job that is invalid or has no JobID changes nothing.
void mergeJob(Zor::Section job, Zor::Section& fileJobs, Zor::Section& sideJobs)
{
    if (!job.isValid() || !job.hasValue("JobID"))
        return;
    const QString jobId = valueText(job, "JobID");
    const QString saveText = valueText(job, "SaveJob");
    // A missing or empty SaveJob, "0" and "false" in any case mean deletion; another text, such as
    // "1", means save.
    const bool saveJob = !saveText.isEmpty() && saveText != QLatin1String("0") &&
                         saveText.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    // SaveJob is an instruction to this function, so it is removed before the job can reach the
    // file.
    job.removeValue(Zor::String("SaveJob"));

    const QString driveType = valueText(job, "DriveType");
    const bool azure = job.hasValue("DriveType") && driveType == driveTypeKey(ModelDriveType::Azure);
    const bool share = job.hasValue("DriveType") && driveType == driveTypeKey(ModelDriveType::Share);

    // The secrets leave the job section whatever its destination: a Local job's CSV file may lie
    // on a share, and the configuration file is no place for its password.
    Zor::Section entry("Job");
    // An Azure or Share job always has an entry in the password file; another job gets one only if
    // its Connection holds a secret key, even an empty one.
    bool hasSecret = azure || share;
    const Zor::Section& constJob = job;
    if (constJob.hasSection("Connection"))
    {
        Zor::Section& connection = job.getSection("Connection");
        for (const char* key : s_secretKeys)
        {
            if (!connection.hasValue(key))
                continue;
            hasSecret = true;
            setValueText(entry, key, valueText(connection, key));
            connection.removeValue(Zor::String(key));
        }
    }
    // The destination's own secret is always written, empty when the page had none.
    if (azure && !entry.hasValue("AzureAccountKey"))
        setValueText(entry, "AzureAccountKey", QString());
    if (share && !entry.hasValue("SharePassword"))
        setValueText(entry, "SharePassword", QString());
    setValueText(entry, "JobID", jobId);

    bool foundInSideFile = false;
    if (hasSecret)
    {
        for (unsigned int i = 0; i < sideJobs.getSectionCount(); ++i)
        {
            const Zor::Section& listed = static_cast<const Zor::Section&>(sideJobs).getSection(i);
            if (!listed.hasValue("JobID") || valueText(listed, "JobID") != jobId)
                continue;
            foundInSideFile = true;
            // The new entry goes in at the same index, so the order of the list is kept. After a
            // plain removal the next entry moves to index i, so i steps back to look at it. At
            // index 0 the unsigned i wraps round, and the loop's increment brings it back to 0.
            sideJobs.removeSection(i);
            if (saveJob)
                sideJobs.insert(i, entry);
            else
                --i;
        }
    }

    // A save that asks for no reset of this job keeps a request the service has not taken yet.
    const bool requestsReset = valueText(constJob.getSection("ExportOptions"), "ResetMode") !=
                               enumKey<ModelResetMode::ResetModes>(ModelResetMode::Resetted);
    bool newJob = true;
    for (unsigned int i = 0; i < fileJobs.getSectionCount(); ++i)
    {
        const Zor::Section& listed = static_cast<const Zor::Section&>(fileJobs).getSection(i);
        if (!listed.hasValue("JobID") || valueText(listed, "JobID") != jobId)
            continue;
        newJob = false;
        // This has to come before removeSection, because listed refers to the entry in the list
        // that is about to go, and before the insert, so that the stored job carries the value.
        if (saveJob && !requestsReset)
            keepResetMode(listed, job);
        fileJobs.removeSection(i);
        if (saveJob)
            fileJobs.insert(i, job);
        else
            --i;
    }
    // A job that the list did not have goes to its end; a known one has already been replaced in
    // its old place by the loop.
    if (saveJob && newJob)
        fileJobs.add(job);
    if (saveJob && hasSecret && (newJob || !foundInSideFile))
        sideJobs.add(entry);
}

// The given values come first, in their order; then follow the file's values whose keys were not
// given. With A=1 given and A=0, B=2 in the file, the result is A=1, B=2. A setting that the
// program does not know thus survives a save.
Zor::Section buildGlobalSection(const char* name, const Values& values, const Zor::Section& fileSection)
{
    Zor::Section section(name);
    QList<QString> written;
    for (const auto& [key, value] : values)
    {
        const Zor::String zorKey = toZorString(key);
        section.getValue(zorKey).setString(toZorString(value));
        written.append(key);
    }
    const unsigned int count = fileSection.getValueCount();
    for (unsigned int i = 0; i < count; ++i)
    {
        const Zor::Section::Value& value = fileSection.getValue(i);
        const QString key = fromZorString(value.getKey());
        if (written.contains(key))
            continue;
        // Noting the file's keys as well makes the first of a repeated key win, as in valueMap.
        written.append(key);
        section.getValue(value.getKey()).setString(value.getString());
    }
    return section;
}

// The two global sections are added under the names they carry, so they must be called
// ExportOptions and Connection for readContent to find them again. The jobs are put into a new
// section named Jobs.
Zor::Section buildConfiguration(const Zor::Section& exportOptions, const Zor::Section& connection,
                                const Zor::Section& jobs)
{
    Zor::Section configuration("Configuration");
    configuration.add(exportOptions);
    configuration.add(connection);
    Zor::Section jobList("Jobs");
    jobList.set(jobs);
    configuration.add(jobList);
    Zor::Section document;
    document.add(configuration);
    document.setToXML();
    return document;
}

// Both passwords are written even when empty. At the next reading the side file therefore has the
// keys, and its values win over any in the configuration file.
Zor::Section buildPasswordTree(const QString& password, const QString& proxyPassword,
                               const Zor::Section& jobs)
{
    Zor::Section connection("Connection");
    setValueText(connection, "Password", password);
    setValueText(connection, "ProxyPassword", proxyPassword);
    Zor::Section jobList("Jobs");
    jobList.set(jobs);
    connection.add(jobList);
    Zor::Section root("Configuration");
    root.add(connection);
    Zor::Section document;
    document.add(root);
    document.setToXML();
    return document;
}

// These names decide which OAuth values are saved and in which order; a key missing from this list
// would be lost at the next save.
const QList<const char*>& oauthValueNames()
{
    static const QList<const char*> names = {
        "OAuthClientSecret",   "OAuthAccessToken", "OAuthRefreshToken", "OAuthAuthorizationUrl",
        "OAuthAccessTokenUrl", "OAuthClientId",    "OAuthScope",        "OAuthExpirationAt",
    };
    return names;
}

Zor::Section buildOAuthTree(const QMap<QString, QString>& values)
{
    Zor::Section oauth("OAuth");
    // The list drives the loop, not the map: a listed value that the map lacks is written empty,
    // and a key that is not listed is dropped.
    for (const char* key : oauthValueNames())
        setValueText(oauth, key, values.value(QLatin1String(key)));
    Zor::Section root("Configuration");
    root.add(oauth);
    Zor::Section document;
    document.add(root);
    document.setToXML();
    return document;
}

// Returns a copy, so mergeJob can change the list while the document that was read stays as it is.
// A file without jobs gives an empty list to fill.
Zor::Section fileJobList(const Zor::Section& document)
{
    return childOrEmpty(document.getSection("Configuration"), "Jobs");
}

// The counterpart for the password file. As in jobSecrets, the argument is the root element
// itself, not the document around it that buildPasswordTree returns.
Zor::Section sideJobList(const Zor::Section& passwordRoot)
{
    return childOrEmpty(passwordRoot.getSection("Connection"), "Jobs");
}

} // namespace Zor::Vyr::ConfigurationFile
