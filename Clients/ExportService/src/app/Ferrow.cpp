#include "app/Ferrow.h"

#include "ReplayServer/ReplayClient.h"

#include "download/FileDownloader.h"
#include "monitor/WebServiceWorkerFactory.h"
#include "oauth/OAuthMonitor.h"
#include "oauth/OAuthMonitorSettings.h"
#include "worker/ZorWebService.h"

#include <Zor/SharedFolder.h>
#include <Zor/Vyr/CommonAppData.h>
#include <Zor/Vyr/EmptyLogHeader.h>
#include <Zor/Vyr/FileFormat.h>
#include <Zor/Vyr/GroupAccess.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/LogMessage.h>
#include <Zor/Vyr/OwnerThread.h>
#include <Zor/Vyr/ScopeGuard.h>
#include <Zor/Vyr/ShippedTexts.h>
#include <Zor/Vyr/ThreadContext.h>
#include <Zor/Vyr/ZorException.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Zor::Vyr
{
namespace
{

const char* const s_iniFileName = "Zor.Ferrow.ini";
const char* const s_globalFileName = "Global.xml";
const char* const s_languagesFileName = "Languages.xml";
const char* const s_defaultConfigurationFileName = "Config.xml";
// How long close and a removal wait for a monitor's or the OAuth thread.
constexpr int s_nThreadStopTimeoutMs = 30000;
// Tries of a language file that cannot be read (a writer may be in the middle of it).
constexpr int s_nLanguageFileTries = 4;
constexpr int s_nLanguageFileRetryDelayMs = 500;

QString ownerName(uid_t uid)
{
    const struct passwd* entry = ::getpwuid(uid);
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString::number(uid);
}

QString withoutZorPrefix(const QString& name)
{
    return name.startsWith(QLatin1String("Zor.")) ? name.mid(4) : name;
}

// Why the file cannot be read as a job configuration (the system's words); empty when it can.
QString readableFileProblem(const QString& path)
{
    // Not blocking on a pipe's writer: only whether it opens counts.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    struct stat info;
    const int statResult = ::fstat(fd, &info);
    const int error = errno;
    ::close(fd);
    if (statResult != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    if (S_ISDIR(info.st_mode))
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    return QString();
}

} // namespace

Ferrow::Ferrow(int argc, char* argv[])
    : ConsoleApplication(argc, argv), m_logger(Zor::LogObject::getLogObject(Zor::String("Ferrow"))),
      m_searchMonitors(
          m_configuration.mutex(), m_logger.ptr(),
          [this](const QString& jobId) { return m_configuration.hasJob(jobId); }, defaultJobMonitorFactory()),
      m_fileWatcher(new QFileSystemWatcher(this)), m_oauthThread(std::make_unique<OwnerThread>()),
      m_historyTimer(new QTimer(this))
{
    registerModelEnumTypes();
    m_configuration.setJobsReloadedHandler([this](const QStringList& jobIds) { m_reloadedJobIds = jobIds; });
    m_configuration.setLanguageHandler([](const QString& code) { setCurrentLanguage(code); });
    m_searchMonitors.setStopTimeout(s_nThreadStopTimeoutMs);
    m_oauthThread->setObjectName(QStringLiteral("OAuthMonitor"));
    m_historyTimer->setSingleShot(true);
    connect(m_historyTimer, &QTimer::timeout, this, &Ferrow::onDeleteHistoryLogging);

    // Taken by the command line as a switch with one value, so that it is no unknown word there.
    registerParameter(
        QString(), QStringLiteral("f"), QString(), QString(), Parameter::Value,
        QStringLiteral("<FILE>\nUses the job configuration file FILE and writes its path into the ini "
                       "file\n(key ExportOptions/ConfigurationFile)."));
    setParameterDescription(
        QStringLiteral("-d"),
        QStringLiteral("<DIRECTORY>\nChanges the working directory.\nIf this option is not "
                       "given the data folder is used (see below)"));
    // What the service commands do here, with systemd as the service manager.
    const QList<QPair<QString, QString>> serviceOptions = {
        {QStringLiteral("-service"), QStringLiteral("Runs as the systemd service (its unit starts it so)")},
        {QStringLiteral("-install"),
         QStringLiteral("[ACCOUNT [PASSWORD]]\nInstalls the systemd unit Zor-Ferrow.service, started at boot "
                        "and restarted after a failure, running as ACCOUNT (default root) in group zor. "
                        "A PASSWORD is not used: systemd starts the account without one.")},
        {QStringLiteral("-installInteractive"),
         QStringLiteral("[ACCOUNT [PASSWORD]]\nThe same as -install: a systemd service cannot use a "
                        "desktop.")},
        {QStringLiteral("-uninstall"), QStringLiteral("Stops the service and removes its unit")},
        {QStringLiteral("-start"), QStringLiteral("Starts the installed service and waits until it runs")},
        {QStringLiteral("-stop"), QStringLiteral("Stops the service and waits until it has stopped")},
        {QStringLiteral("-status"),
         QStringLiteral("Shows the service's state; exit code 0 running, 3 not running, 4 not installed "
                        "or unknown")}};
    for (const auto& [option, description] : serviceOptions)
        setParameterDescription(option, description);
    for (int i = 1; i + 1 < argc; ++i)
    {
        // A word that starts with "-" is the next switch, not the file (the framework says
        // that "-f" lacks its value).
        if (QString::fromLocal8Bit(argv[i]) != QLatin1String("-f") || argv[i + 1][0] == '-')
            continue;
        // An empty word (-f "" or an unset variable) is no file either; as a path it would name the folder.
        if (argv[i + 1][0] == '\0')
        {
            m_parameterFileProblem = QStringLiteral("Option '-f' needs a file name\nTry --help.");
            break;
        }
        // Resolved now: the working folder changes below and the name goes into the INI file.
        const QString file = QFileInfo(QString::fromLocal8Bit(argv[i + 1])).absoluteFilePath();
        m_parameterFileProblem = readableFileProblem(file);
        if (m_parameterFileProblem.isEmpty())
            m_parameterFile = file;
        else
            m_parameterFileProblem = QStringLiteral("Cannot read the job configuration file %1: %2")
                                         .arg(file, m_parameterFileProblem);
        break;
    }

    // The entry routine makes the folder and enters it before the run; a run that only asks
    // (help, version) must not make it.
    setLoggingPath(workingFolder());
}

Ferrow::~Ferrow()
{
    // The monitors read the configuration until they end: stop them while it is still whole.
    m_searchMonitors.stopAll();
    stopOAuthThread();
    log(Zor::LOG_DEBUG, Zor::LOG_TYPE_INFO) << "~Ferrow()";
}

Ferrow* Ferrow::instance()
{
    return qobject_cast<Ferrow*>(Application::instance());
}

QString Ferrow::dataFolder()
{
    return CommonAppData::programPath(QStringLiteral("ferrow"));
}

Zor::LogObject* Ferrow::logObject()
{
    return m_logger.ptr();
}

LogMessage Ferrow::log(Zor::LogSeverity severity, Zor::LogEntryType type)
{
    return LogMessage(logObject(), emptyHeader(), severity, type);
}

// ---------------------------------------------------------------------------------------------
// Folders

QString Ferrow::workingFolder() const
{
    return QDir(CommonAppData::programPath(withoutZorPrefix(moduleName()).toLower())).absolutePath();
}

QString Ferrow::commandLineError() const
{
    const QString error = ConsoleApplication::commandLineError();
    // A question does not read the file. A service command does not either, but a file that
    // cannot be read is refused as for a console start: dropped without a word, it would leave
    // the user believing the service uses it.
    if (!error.isEmpty() || isQuery())
        return error;
    return m_parameterFileProblem;
}

QString Ferrow::defaultWorkingDirectory()
{
    const QString folder = workingFolder();
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder))
        throw ZorException(QStringLiteral("Failed to create user working directory %1").arg(folder));
    return folder;
}

QString Ferrow::helpSummary() const
{
    return QStringLiteral("%1: the export service of Zor Ferrow. It searches the recording system for "
                          "conversations and exports them to folders, network shares or Azure Blob Storage, "
                          "as the jobs of its job configuration say. Without an option it runs in this "
                          "console until Ctrl-C (or SIGTERM); systemd runs it with -service.")
        .arg(moduleName());
}

QStringList Ferrow::helpNotes() const
{
    // The codes of docs/operations.md, within 80 columns.
    return {
        QStringLiteral("Exit codes:"),
        QStringLiteral("0                   ended by SIGTERM or Ctrl-C; a refused second start; --help,"),
        QStringLiteral("                    --version; a service command that succeeded; -status: the"),
        QStringLiteral("                    service runs"),
        QStringLiteral("1                   a failed start-up (data folder, machine id, -service outside"),
        QStringLiteral("                    systemd) or a run ended by an error; a failed -install,"),
        QStringLiteral("                    -installInteractive, -uninstall, -start or -stop"),
        QStringLiteral("2                   an unknown option, a stray word, a bad option value or a job"),
        QStringLiteral("                    configuration file (-f) that cannot be read"),
        QStringLiteral("3                   -status: the service is installed and not running"),
        QStringLiteral("4                   -status: the service is not installed, or its state cannot"),
        QStringLiteral("                    be read"),
        QStringLiteral("233                 a folder that setup.xml names cannot be made"),
        QStringLiteral("Data folder: %1").arg(dataFolder()),
        QStringLiteral("                    the working directory, with Zor.Ferrow.ini, the log"),
        QStringLiteral("                    files, Config.xml, Languages.xml, Global.xml and one"),
        QStringLiteral("                    <job id>.sqlite per job"),
        QStringLiteral("Environment:"),
        QStringLiteral("ZOR_COMMON_APPDATA  the common application-data folder (default"),
        QStringLiteral("                    /var/lib/zor); the data folder is its subfolder ferrow"),
        QStringLiteral("ZOR_CONFIG_DIR      the folder of zor.conf with [Common] machineId"),
        QStringLiteral("                    (default /etc/zor)")};
}

QString Ferrow::defaultPIDFileDirectory()
{
    return defaultWorkingDirectory();
}

bool Ferrow::isHistoryLogging()
{
    const bool enabled = setting(QStringLiteral("Loglevel/EnableHistoryLogging"), true).toBool();
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "HistoryLogging is enabled: " << (enabled ? "true" : "false");
    return enabled;
}

QString Ferrow::workingFile(const char* name) const
{
    return QDir::current().absoluteFilePath(QLatin1String(name));
}

// ---------------------------------------------------------------------------------------------
// Start and end

void Ferrow::init()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Ferrow started";
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Working directory:   " << QDir::currentPath();
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Application Path:    " << modulePath();

    if (!m_parameterFile.isEmpty())
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "Using parameter file " << m_parameterFile << " from command line";
        changeSetting(QLatin1String(s_configurationFileKey), m_parameterFile);
    }

    // A new data folder has no language or global file yet: the shipped ones go in first.
    for (const ShippedTexts::Outcome& outcome : ShippedTexts::provide(QDir::currentPath()))
    {
        const QString message = outcome.message();
        if (outcome.kind == ShippedTexts::Outcome::Kind::Copied)
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << message;
        else if (!message.isEmpty())
            log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING) << message;
    }

    // On a first start the settings read so far are not yet written: the INI file is made now,
    // so that its access can be set with the others.
    if (!QFileInfo::exists(workingFile(s_iniFileName)))
        changeSettings(QMap<QString, QVariant>());

    m_configurationFilePath = QFileInfo(setting(QLatin1String(s_configurationFileKey),
                                                workingFile(s_defaultConfigurationFileName), true)
                                            .toString())
                                  .absoluteFilePath();

    // The files both programs share in the data folder get the group's rights where this
    // account made them (a start under umask 022 or an older build may have left them without).
    grantFullAccess(QDir::currentPath());
    QStringList shared;
    for (const char* name : {s_iniFileName, s_globalFileName, s_languagesFileName})
        shared << workingFile(name);
    shared << workingFile(s_iniFileName) + QLatin1String(".writelock");
    if (QFileInfo(m_configurationFilePath).absolutePath() == QDir::currentPath())
        for (const char* suffix :
             {"", FileFormat::LockSuffix, FileFormat::PasswordSuffix, FileFormat::OAuthSuffix})
            shared << m_configurationFilePath + QLatin1String(suffix);
    for (const QString& path : shared)
        grantFullAccess(path);
    m_configuration.setWorkingDirectory(QDir::currentPath());
    m_searchMonitors.setWorkingFolder(QDir::currentPath());

    // Export workers with the replay road make their clients through this factory.
    ZorWebService::setReplayClientFactory(ReplayClient::factory(
        []
        {
            ReplayClientFiles files;
            try
            {
                files.dataFolder = Ferrow::dataFolder();
            }
            catch (...)
            {
            }
            if (Ferrow* ferrow = Ferrow::instance())
                files.caFile =
                    ferrow->getSetting(QStringLiteral("Connection/TlsCaFile"), QString()).toString();
            return files;
        }));
    // And their package downloaders through this one (the size limit and the free-space reserve
    // come from the service INI file).
    ZorWebService::setDownloaderFactory(
        FileDownloader::factory([this](const QString& name, const QString& defaultValue)
                                { return m_configuration.getSetting(name, defaultValue).toString(); },
                                [this](const QString& name, const QString& defaultValue)
                                { return setting(name, defaultValue).toString(); }));
    // Workers read the settings of the configuration the service holds.
    ZorWebService::useApplicationConfiguration(
        []() -> JobConfiguration*
        {
            Ferrow* application = Ferrow::instance();
            return application ? &application->jobConfiguration() : nullptr;
        });

    // The job configuration file is watched from the start: an editor that saves in place changes
    // neither the folder nor the file's name, so nothing else would report the change. The watch
    // is set before the first read, so that an edit made while the files load is not lost.
    m_fileWatcher->addPath(QDir::currentPath());
    rewatchReplacedFiles();
    connect(m_fileWatcher, &QFileSystemWatcher::fileChanged, this, &Ferrow::onSystemFileChanged);
    connect(m_fileWatcher, &QFileSystemWatcher::directoryChanged, this, &Ferrow::onSystemFileChanged);
    loadLanguages();
    readConfiguration();

    connect(this, &Ferrow::deleteHistoryLogging, this, &Ferrow::onDeleteHistoryLogging);

    // The OAuth token monitor lives in this thread, reached through its context. It is made
    // whether or not OAuth is in use: it does nothing while Connection/OAuthUseOAuth is false and
    // starts refreshing once a reload turns it on.
    m_oauthContext = new ThreadContext();
    m_oauthThread->add(m_oauthContext);
    // The thread deletes it when it ends.
    auto* monitor = new OAuthMonitor(std::make_unique<JobConfigurationOAuthSettings>(m_configuration));
    m_oauthThread->add(monitor);
    m_oauthThread->start(QThread::InheritPriority);
    QMetaObject::invokeMethod(monitor, "startMonitoring", Qt::QueuedConnection);

    m_historyCleanup = std::make_unique<LogHistoryCleanup>(QDir::currentPath(),
                                                           moduleName() + QLatin1String("*.gz"), logObject());
    emit deleteHistoryLogging();

    ConsoleApplication::init();
}

void Ferrow::close()
{
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Closing";
    m_historyTimer->stop();
    m_fileWatcher->disconnect(this);
    m_searchMonitors.stopAll();
    stopOAuthThread();
    ConsoleApplication::close();
}

void Ferrow::stopOAuthThread()
{
    if (!m_oauthThread || !m_oauthThread->isRunning())
        return;
    m_oauthThread->quit();
    if (!m_oauthThread->wait(QDeadlineTimer(s_nThreadStopTimeoutMs)))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << "OAuth thread did not stop within " << s_nThreadStopTimeoutMs << " ms; it is left running";
        // Destroying a running thread would end the process: leave it to the process's end.
        (void)m_oauthThread.release();
    }
}

// ---------------------------------------------------------------------------------------------
// Configuration and languages

void Ferrow::readConfiguration()
{
    m_reloadedJobIds.clear();
    // The reload holds the configuration mutex; the monitors are matched to the jobs only after
    // it is released, since stopping a monitor waits for its thread.
    if (m_configuration.readConfiguration())
        m_searchMonitors.sync(m_reloadedJobIds);
}

bool Ferrow::loadLanguages()
{
    QMutexLocker locker(&configurationMutex());
    m_languagesLoading = true;
    // Cleared also after a failed load, so that the next change of the file is read again.
    ScopeGuard clearLoading([this] { m_languagesLoading = false; });
    const QString path = workingFile(s_languagesFileName);
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Loading language file from " << path;
    std::optional<LanguageTable> table;
    for (int attempt = 0; attempt < s_nLanguageFileTries && !table; ++attempt)
    {
        if (attempt > 0)
            QThread::msleep(s_nLanguageFileRetryDelayMs);
        table = readLanguageFile(path);
    }
    if (!table)
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_ERROR)
            << QStringLiteral("Failed to read language file '%1'").arg(path);
        return false;
    }
    const qsizetype count = table->size();
    setLanguageTable(std::move(*table));
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Loaded " << static_cast<long long>(count) << " languages from " << path;
    return true;
}

QVariant Ferrow::getSetting(const QString& name, const QVariant& defaultValue) const
{
    return m_configuration.getSetting(name, defaultValue);
}

void Ferrow::setSetting(const QString& name, const QVariant& value)
{
    m_configuration.setSetting(name, value);
}

QVariant Ferrow::getJobSetting(const QString& jobId, const QString& name, const QVariant& defaultValue) const
{
    return m_configuration.getJobSetting(jobId, name, defaultValue);
}

void Ferrow::setJobSetting(const QString& jobId, const QString& name, const QVariant& value)
{
    m_configuration.setJobSetting(jobId, name, value);
}

int Ferrow::getScheduleOccur(const QString& jobId) const
{
    return m_configuration.getScheduleOccur(jobId);
}

int Ferrow::getMetadataFormat(const QString& jobId) const
{
    return m_configuration.getMetadataFormat(jobId);
}

int Ferrow::getResetMode(const QString& jobId) const
{
    return m_configuration.getResetMode(jobId);
}

SearchItemMap Ferrow::searchItems(const QString& jobId) const
{
    return m_configuration.searchItems(jobId);
}

Zor::LogSeverity Ferrow::logSeverityFromName(const QString& name, bool* ok)
{
    return JobConfiguration::logSeverityFromName(name, ok);
}

void Ferrow::onSetNewTokens()
{
    m_configuration.onSetNewTokens();
}

void Ferrow::setConfigurationResetMode(ModelResetMode::ResetModes mode, QString jobId)
{
    m_configuration.setConfigurationResetMode(mode, jobId);
}

// ---------------------------------------------------------------------------------------------
// Job monitors

JobMonitorFactory Ferrow::defaultJobMonitorFactory()
{
    return [](const QString& jobId) -> JobMonitor*
    {
        Ferrow* application = Ferrow::instance();
        return application ? new SearchMonitor(jobId, application->searchMonitorEnvironment()) : nullptr;
    };
}

SearchMonitorEnvironment Ferrow::searchMonitorEnvironment()
{
    SearchMonitorEnvironment environment;
    environment.configuration = &m_configuration;
    environment.workers = std::make_shared<WebServiceWorkerFactory>();
    environment.recordResetMode = [this](ModelResetMode::ResetModes mode, const QString& jobId)
    {
        // The configuration file is written from this object's thread, like every reload.
        QMetaObject::invokeMethod(
            this, [this, mode, jobId] { setConfigurationResetMode(mode, jobId); }, Qt::QueuedConnection);
    };
    environment.tuning = [this]
    {
        return SearchMonitorTuning::fromSettings([this](const QString& key, const QVariant& defaultValue)
                                                 { return setting(key, defaultValue); });
    };
    return environment;
}

void Ferrow::removeSearchMonitor(QString jobId)
{
    m_searchMonitors.remove(jobId);
}

// ---------------------------------------------------------------------------------------------
// File access and watching

bool Ferrow::grantFullAccess(const QString& path)
{
    // Through the opened file, never by name: a member of the group may put a link in place of a
    // shared file, and the service may run as root.
    struct stat info = {};
    info.st_uid = ::geteuid();
    int error = 0;
    const bool folder = QFileInfo(path).absoluteFilePath() == QDir::currentPath();
    if (folder)
        (void)grantFolderGroupFullAccess(path, &error, &info);
    else
        error = SharedFolder::giveFolderGroupRights(QFile::encodeName(path).toStdString(), &info);
    if (error == 0 || error == ENOENT) // nothing to give yet; whoever needs a missing file says so
        return true;
    if (SharedFolder::isRefusal(error))
    {
        // A link or another kind of file a member put there: left as it is.
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << dataFolderRefusal(folder ? path : QFileInfo(path).fileName(), error, folder);
        return false;
    }
    if (error == EPERM && info.st_uid != ::geteuid())
    {
        // Only its owner may change its mode: the other program does when it runs.
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_WARNING)
            << "File " << path << " lacks the group's rights (mode "
            << QString::number(info.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')) << ", owner "
            << ownerName(info.st_uid) << "); its owner's program gives them when it runs";
        return false;
    }
    log(Zor::LOG_INFO, Zor::LOG_TYPE_ERROR)
        << "Failed to set file security for file " << path << "; Error: " << error << " "
        << QString::fromLocal8Bit(std::strerror(error));
    return false;
}

QStringList Ferrow::watchedFiles() const
{
    return {workingFile(s_iniFileName), workingFile(s_globalFileName), workingFile(s_languagesFileName),
            m_configurationFilePath};
}

QStringList Ferrow::rewatchReplacedFiles()
{
    // A file replaced by a rename (how whole-file writers and QSettings save) drops out of the
    // watch list; one that did not exist yet was never on it. Either is new content.
    QStringList added;
    const QStringList watched = m_fileWatcher->files();
    for (const QString& path : watchedFiles())
        if (!path.isEmpty() && !watched.contains(path) && !added.contains(path) && QFileInfo::exists(path) &&
            m_fileWatcher->addPath(path))
            added.append(path);
    return added;
}

bool Ferrow::isConfigurationFileUnwatched()
{
    const QString path =
        QFileInfo(setting(QLatin1String(s_configurationFileKey), m_configurationFilePath).toString())
            .absoluteFilePath();
    return QFileInfo::exists(path) && !m_fileWatcher->files().contains(path);
}

void Ferrow::onSystemFileChanged(QString fileName)
{
    const QStringList replaced = rewatchReplacedFiles();

    const QString configurationFile =
        QFileInfo(setting(QLatin1String(s_configurationFileKey), m_configurationFilePath).toString())
            .absoluteFilePath();
    if (isConfigurationFileUnwatched() || fileName == configurationFile ||
        replaced.contains(configurationFile))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Detect file change at " << fileName;
        readConfiguration();
        if (QFileInfo::exists(configurationFile) && !m_fileWatcher->files().contains(configurationFile))
            m_fileWatcher->addPath(configurationFile);
    }

    const QString languagesFile = workingFile(s_languagesFileName);
    if (!m_languagesLoading && (fileName == languagesFile || replaced.contains(languagesFile)))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Detect file change at " << fileName;
        loadLanguages();
    }

    const QString iniFile = workingFile(s_iniFileName);
    if (fileName == iniFile || replaced.contains(iniFile))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO) << "Detect file change at " << fileName;
        watchFiles();
    }
    // Anything else (Global.xml among it) has no effect on the service.
}

void Ferrow::watchFiles()
{
    resetSettings();
    const QString path = QFileInfo(setting(QLatin1String(s_configurationFileKey),
                                           workingFile(s_defaultConfigurationFileName), true)
                                       .toString())
                             .absoluteFilePath();
    if (QFileInfo::exists(path) && !m_fileWatcher->files().contains(path))
    {
        log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
            << "New configuration file " << path << " detected; old configuration file "
            << m_configurationFilePath;
        m_fileWatcher->removePath(m_configurationFilePath);
        m_fileWatcher->addPath(path);
        m_configurationFilePath = path;
        readConfiguration();
    }
    // One line: the log writes a line break inside an entry as the two characters \n.
    log(Zor::LOG_ALWAYS, Zor::LOG_TYPE_INFO)
        << "Watching files: " << m_fileWatcher->files().join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------------------------
// History clean-up

bool Ferrow::deleteFile(const QString& fileName, const QString& reason)
{
    if (!m_historyCleanup)
        m_historyCleanup = std::make_unique<LogHistoryCleanup>(
            QDir::currentPath(), moduleName() + QLatin1String("*.gz"), logObject());
    return m_historyCleanup->deleteFile(fileName, reason);
}

void Ferrow::onDeleteHistoryLogging()
{
    if (!m_historyCleanup)
        return;
    const QVariant maxSize = getSetting(QStringLiteral("ExportOptions/MaxLogHistorySize"),
                                        LogHistoryCleanup::s_nDefaultSizeMegabytes);
    const QVariant deleteAfter = getSetting(QStringLiteral("ExportOptions/DeleteHistoryLoggingAfter"),
                                            QLatin1String(LogHistoryCleanup::s_defaultAge));
    m_historyCleanup->run(maxSize, deleteAfter);
    const int period = LogHistoryCleanup::periodSeconds(setting(
        QStringLiteral("Loglevel/CheckHistoryLoggingEvery"), LogHistoryCleanup::s_nDefaultPeriodSeconds));
    m_historyTimer->start(period * 1000);
}

} // namespace Zor::Vyr
