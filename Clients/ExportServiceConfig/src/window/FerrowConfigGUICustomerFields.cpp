// The main window's customer fields: their display names in the current language and whether
// they are shown.

#include "window/FerrowConfigGUI.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "dialogs/ConfigureCustomerFieldsDialog.h"
#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/WholeFile.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>

namespace Zor::Vyr
{

DisplayValues FerrowConfigGUI::customerFieldValues() const
{
    DisplayValues values;
    for (const QList<FieldDefinition>& group : m_fieldLists.searchFields)
        for (const FieldDefinition& definition : group)
            if (definition.type == s_nCustomerFieldType)
                values.insert(definition.field, DisplayValue{labelText(definition.label), definition.label,
                                                             definition.visible});
    return values;
}

void FerrowConfigGUI::onConfigureCustomerFields()
{
    auto* dialog = new ConfigureCustomerFieldsDialog(customerFieldValues(), this);
    if (dialog->exec() == QDialog::Accepted)
    {
        const DisplayValues values = dialog->values();
        LanguageTable table = languageTable();
        LanguageMap& texts = table[currentLanguage()];
        for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        {
            setCustomerFieldVisible(it.key(), it->display);
            texts.insert(it->labelKey, it->text);
        }
        setLanguageTable(std::move(table));
        writeCustomerLabels(values);
        // Each job widget re-labels its customer fields and makes the criterion of a field now
        // hidden inactive. What that changed in a job without edits of its own is stored, job by
        // job; a job with edits keeps them all for its own save.
        QList<QPointer<JobWidget>> unedited;
        for (int i = 0; i < m_jobTabs->count(); ++i)
            if (auto* job = qobject_cast<JobWidget*>(m_jobTabs->widget(i)); job && !job->hasChanges())
                unedited.append(job);
        emit customCPFilesChanged(values);
        bool stored = false;
        QStringList failed;
        for (JobWidget* job : unedited)
        {
            if (!job || !job->hasChanges())
                continue;
            const JobSave result = saveJob(job, false, false);
            stored = stored || result == JobSave::Saved;
            if (result == JobSave::Failed)
                failed.append(failedSave(job));
        }
        // The fields' visibility ("Global.xml") goes with a save, and on its own when none was.
        if (!stored)
            saveGuiSettings();
        endJobSaves(failed);
    }
    delete dialog;
}

void FerrowConfigGUI::writeCustomerLabels(const DisplayValues& values)
{
    const QString path = QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml"));
    QFile file(path);
    Zor::Section document;
    if (!file.open(QIODevice::ReadOnly) || !ConfigurationFile::parseTree(file.readAll(), false, &document))
    {
        showFileWarning(QStringLiteral("messageFRWConfigurationFileReadFailed"), path, QString());
        return;
    }
    file.close();
    const QString language = currentLanguage();
    for (unsigned int i = 0; i < document.getSectionCount(); ++i)
    {
        Zor::Section& root = document.getSection(i);
        if (root.getSectionType() != Zor::Section::Element)
            continue;
        for (unsigned int l = 0; l < root.getSectionCount(); ++l)
        {
            Zor::Section& texts = root.getSection(l);
            if (texts.getSectionType() != Zor::Section::Element ||
                ConfigurationFile::valueText(texts, "hreflan") != language)
                continue;
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
            {
                // Under the key the field lists name, which the program reads the text by.
                const QString key = it->labelKey.isEmpty()
                                        ? QStringLiteral("labelAppCustParam_") + it.key().toUpper()
                                        : it->labelKey;
                Zor::Section& entry = texts.getSection(key.toUtf8().constData());
                ConfigurationFile::setValueText(entry, "Value", it->text);
            }
        }
        break;
    }
    // The service watches the file and reads it again: it must never see half of it.
    QString error;
    if (!writeWholeFile(path, ConfigurationFile::treeText(document), &error))
        showFileWarning(QStringLiteral("messageFRWConfigurationConfigurationSaveFailed"), path, error);
}

} // namespace Zor::Vyr
