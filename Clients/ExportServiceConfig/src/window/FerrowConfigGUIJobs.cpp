// The main window's job management: job tabs, saving the jobs and the customer fields.

#include "window/FerrowConfigGUI.h"

#include "config/ConfigurationFile.h"
#include "config/ConfigurationStore.h"
#include "config/FolderAccess.h"
#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"
#include "widgets/MessageBox.h"
#include "window/JobTabBar.h"
#include "window/JobTabWidget.h"

#include <Zor/LogObject.h>
#include <Zor/Vyr/JobStateFiles.h>
#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QThread>
#include <QUuid>

namespace Zor::Vyr
{

namespace
{

QString newJobId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
}

bool isEmptySection(const Zor::Section& job)
{
    return !job.hasValue("JobID");
}

// The logger named after the current thread's object name; none when the thread has no name.
Zor::LogObject* threadLogger()
{
    const QString name = QThread::currentThread()->objectName();
    if (name.isEmpty())
        return nullptr;
    return Zor::LogObject::getLogObject(Zor::String(name.toUtf8().constData()));
}

} // namespace

void FerrowConfigGUI::addJobTab(Zor::Section& job)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString jobId = ConfigurationFile::valueText(job, "JobID");
    const QString name = job.hasValue("JobName") ? ConfigurationFile::valueText(job, "JobName") : jobId;
    QColor color(Qt::black);
    if (job.hasValue("JobColor"))
        color = QColor(ConfigurationFile::valueText(job, "JobColor"));

    auto* widget = new JobWidget(jobId, job, m_fieldLists.searchFields, m_fieldLists.metadataFields,
                                 m_fieldLists.filenameFields, m_jobTabs);
    // The share and Azure tests reach a destination as the service will, by the global values.
    widget->setConfigurationFileQuery([this]() { return m_configurationFile->text(); });
    connect(this, &FerrowConfigGUI::languageChanged, widget, &JobWidget::onLanguageChanged);
    connect(this, &FerrowConfigGUI::datetimeFormatChanged, widget, &JobWidget::onDatetimeFormatChanged);
    connect(this, &FerrowConfigGUI::customCPFilesChanged, widget, &JobWidget::onCustomCPFieldsChanged);
    connect(widget, &JobWidget::tabNameChanged, this, &FerrowConfigGUI::onJobNameChanged);
    connect(widget, &JobWidget::jobStatusChanged, this, &FerrowConfigGUI::onJobStatusChanged);
    connect(widget, &JobWidget::jobSettingsChanged, this, &FerrowConfigGUI::onJobSettingsChanged);
    connect(widget, &JobWidget::connectionStatusChanged, this, &FerrowConfigGUI::onConnectionStatusChanged);
    // One connection for the bar, however many jobs it shows.
    connect(m_jobTabs->jobTabBar(), &JobTabBar::tabColorChanged, this, &FerrowConfigGUI::onTabColorChanged,
            Qt::UniqueConnection);
    // The end of a run-once job: only its status is stored, never the window's other values.
    connect(widget, &JobWidget::saveJobSettings, this, [this, widget](bool) { storeJobStatus(widget); });
    // The save button follows the job shown.
    connect(m_jobTabs->tabBar(), &QTabBar::currentChanged, this, &FerrowConfigGUI::onJobSettingsChanged,
            Qt::UniqueConnection);

    const int index = m_jobTabs->addTab(widget, jobId);
    m_jobTabs->setCurrentIndex(index);
    const int current = m_jobTabs->currentIndex();
    m_jobTabs->setTabText(current, name);
    m_jobTabs->tabBar()->setTabTextColor(current, color);
    m_jobTabs->jobTabBar()->setTabColor(current, color);
    updateJobButtons();
    emit datetimeFormatChanged(m_dateTimeFormat->text());
    QApplication::restoreOverrideCursor();
}

void FerrowConfigGUI::updateJobButtons()
{
    // Only an active job cannot be deleted, and nothing can be deleted or copied without a job.
    const auto* job = qobject_cast<JobWidget*>(m_jobTabs->currentWidget());
    m_deleteJobButton->setEnabled(job && job->statusBox()->currentIndex() != ModelJobStatus::Activate);
    m_copyJobButton->setEnabled(job != nullptr);
}

void FerrowConfigGUI::removeJobTabs()
{
    // Deleting a job widget stops its poll and closes its database connection.
    while (m_jobTabs->count() > 0)
        delete m_jobTabs->widget(0);
}

void FerrowConfigGUI::onCreateJob()
{
    Zor::Section job("Job");
    ConfigurationFile::setValueText(job, "JobID", newJobId());
    addJobTab(job);
    storeNewJob(qobject_cast<JobWidget*>(m_jobTabs->currentWidget()));
}

void FerrowConfigGUI::storeNewJob(JobWidget* job)
{
    if (!job)
        return;
    // Only the new job goes into the file; the others stay as it holds them.
    if (saveJob(job, false, false) == JobSave::Failed)
    {
        // Not in the file: it counts as unsaved, so that its save button and the close offer it.
        job->markUnsaved();
        endJobSaves({failedSave(job)});
        return;
    }
    onJobSettingsChanged();
}

void FerrowConfigGUI::onCopyJob()
{
    if (auto* source = qobject_cast<JobWidget*>(m_jobTabs->currentWidget()))
    {
        Zor::Section job = source->unsavedJobSection(true, true);
        // An incomplete job was refused with its message: nothing to copy.
        if (!isEmptySection(job))
        {
            const QString id = newJobId();
            ConfigurationFile::setValueText(job, "JobID", id);
            ConfigurationFile::setValueText(job, "JobName", id);
            ConfigurationFile::setValueText(job, "Status",
                                            enumKey<ModelJobStatus::JobStatus>(ModelJobStatus::Deactivate));
            addJobTab(job);
            // Only the copy is stored: the source keeps its own state, saved or not.
            storeNewJob(qobject_cast<JobWidget*>(m_jobTabs->currentWidget()));
        }
    }
    onJobSettingsChanged();
}

void FerrowConfigGUI::onDeleteJob()
{
    if (auto* job = qobject_cast<JobWidget*>(m_jobTabs->currentWidget()))
    {
        const QString question = labelText(QStringLiteral("messageFRWConfigurationDeleteJob"));
        const QString name = job->jobNameField()->text();
        if (MessageBox::question(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                                 question.contains(QLatin1String("%1")) ? question.arg(name) : question) ==
            QMessageBox::Yes)
        {
            const Zor::Section section = job->jobSection(false, false);
            const QString jobId = job->currentSettings().value(QStringLiteral("JobID")).toString();
            const QString folder = QFileInfo(job->database().filePath()).absolutePath();
            job->database().close();
            if (!saveConfiguration(false, section))
            {
                // The job stays in the file, so it keeps its widget and its state.
                showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"),
                                m_configurationFile->text(), QString());
            }
            else
            {
                delete job;
                // What the service removes when a job leaves the configuration; failures are logged.
                deleteJobState(folder, jobId, threadLogger());
            }
        }
    }
    updateJobButtons();
    onJobSettingsChanged();
}

void FerrowConfigGUI::onSaveJob()
{
    // The job shown, and only when it was changed: an unchanged job written from the window
    // would undo what others wrote to it since it was read.
    auto* job = qobject_cast<JobWidget*>(m_jobTabs->currentWidget());
    if (job && job->hasChanges())
        saveJob(job, true, true);
    onJobSettingsChanged();
}

void FerrowConfigGUI::onSaveJobSettings(bool userSave)
{
    saveJobSettings(userSave);
}

FerrowConfigGUI::JobSave FerrowConfigGUI::saveJob(JobWidget* job, bool rearm, bool showResult)
{
    const Zor::Section section = job->unsavedJobSection(true, rearm);
    // An incomplete job was refused with its message: nothing is written.
    if (isEmptySection(section))
        return JobSave::Refused;
    if (!writeJobSection(job, section, rearm, showResult))
        return JobSave::Failed;
    warnUnwritableExportFolders(job);
    return JobSave::Saved;
}

bool FerrowConfigGUI::writeJobSection(JobWidget* job, const Zor::Section& section, bool rearm,
                                      bool showResult)
{
    const bool withJob = !isEmptySection(section);
    const bool cleared = withJob && job->rearmSingleRun(rearm);
    if (!saveConfiguration(showResult, section))
    {
        if (cleared)
            job->undoRearmSingleRun();
        return false;
    }
    if (withJob)
        job->jobSaved();
    return true;
}

bool FerrowConfigGUI::hasUnsavedJobs() const
{
    for (int i = 0; i < m_jobTabs->count(); ++i)
        if (auto* job = qobject_cast<JobWidget*>(m_jobTabs->widget(i)); job && job->hasChanges())
            return true;
    return false;
}

bool FerrowConfigGUI::saveChangedJobs()
{
    bool reported = false;
    bool saved = true;
    QStringList failed;
    for (int i = 0; i < m_jobTabs->count(); ++i)
    {
        auto* job = qobject_cast<JobWidget*>(m_jobTabs->widget(i));
        if (!job || !job->hasChanges())
            continue;
        // The first changed job reports its own result; later failures are listed below.
        const bool showResult = !reported;
        reported = true;
        const JobSave result = saveJob(job, true, showResult);
        saved = saved && result == JobSave::Saved;
        if (result == JobSave::Failed && !showResult)
            failed.append(failedSave(job));
    }
    endJobSaves(failed);
    return saved;
}

void FerrowConfigGUI::storeJobStatus(JobWidget* job)
{
    const std::optional<ConfigurationFile::Paths> paths =
        ConfigurationFile::pathsFor(m_configurationFile->text());
    if (!paths)
        return;
    const QString status =
        enumKey<ModelJobStatus::JobStatus>(job->statusBox()->currentData(Qt::UserRole).toInt());
    ConfigurationStore::StatusWrite outcome = ConfigurationStore::StatusWrite::NoJob;
    ConfigurationStore::Failure failure;
    if (!ConfigurationStore::setJobStatus(*paths,
                                          job->currentSettings().value(QStringLiteral("JobID")).toString(),
                                          status, &outcome, &failure))
    {
        showFileWarning(failure.messageKey, failure.argument, failure.detail);
        return;
    }
    // A job the file no longer holds (another window deleted it) stored nothing: its status stays
    // a change, which the save button and the close offer.
    if (outcome != ConfigurationStore::StatusWrite::NoJob)
        job->statusStored();
    onJobSettingsChanged();
}

void FerrowConfigGUI::warnUnwritableExportFolders(JobWidget* job)
{
    FolderAccess::Account service;
    if (!FolderAccess::serviceAccount(&service))
        return;
    QStringList closed;
    for (const QString& folder : job->localExportFolders())
        if (!FolderAccess::accountCanWrite(folder, service))
            closed.append(QDir::toNativeSeparators(folder));
    if (closed.isEmpty())
        return;
    QString text = labelText(QStringLiteral("messageFRWConfigurationExportFolderNotWritable"));
    if (text.contains(QLatin1String("%2")))
        text = text.arg(closed.join(QStringLiteral(", ")), FolderAccess::groupName(service.gid));
    MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")), text);
}

QString FerrowConfigGUI::failedSave(JobWidget* job) const
{
    return job->jobNameField()->text() + QStringLiteral(": ") + m_saveFailureReason;
}

void FerrowConfigGUI::endJobSaves(const QStringList& failed)
{
    if (!failed.isEmpty())
        showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"),
                        m_configurationFile->text(), failed.join(QLatin1Char('\n')));
    onJobSettingsChanged();
}

bool FerrowConfigGUI::saveJobSettings(bool userSave)
{
    bool reported = false;
    bool saved = true;
    QStringList failed;
    for (int i = 0; i < m_jobTabs->count(); ++i)
    {
        auto* job = qobject_cast<JobWidget*>(m_jobTabs->widget(i));
        if (!job)
            continue;
        const bool rearm = job->hasChanges() && userSave;
        // The first changed job reports its own result; later failures are listed below.
        const bool showResult = rearm && !reported;
        reported = reported || rearm;
        if (!writeJobSection(job, job->unsavedJobSection(true, rearm), rearm, showResult))
        {
            saved = false;
            if (!showResult)
                failed.append(failedSave(job));
        }
    }
    endJobSaves(failed);
    return saved;
}

void FerrowConfigGUI::onJobStatusChanged()
{
    const int current = m_jobTabs->currentIndex();
    m_jobTabs->setTabText(current, m_jobTabs->tabText(current));
    updateJobButtons();
}

void FerrowConfigGUI::onJobSettingsChanged()
{
    // The button saves the job shown.
    auto* job = qobject_cast<JobWidget*>(m_jobTabs->currentWidget());
    m_saveJobButton->setEnabled(job && job->hasChanges());
}

void FerrowConfigGUI::onTabColorChanged(int index, const QString& color)
{
    if (auto* job = qobject_cast<JobWidget*>(m_jobTabs->widget(index)))
        job->setJobColor(color);
}

} // namespace Zor::Vyr
