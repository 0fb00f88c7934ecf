// The job widget: construction, tab captions and language changes.

#include "jobs/JobWidget.h"

#include "jobs/JobOverviewPage.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>

namespace Zor::Vyr
{

namespace
{

// Registered during static initialization, so that queued signal arguments of these types can be
// looked up by name.
const int s_settingsMapType = qRegisterMetaType<QSettingsMap>("QSettingsMap");
const int s_errorMapType = qRegisterMetaType<ErrorMap>("ErrorMap");
const int s_displayValuesType = qRegisterMetaType<DisplayValues>("DisplayValues");
const int s_criterionType = qRegisterMetaType<SearchCriteriaItem>("SearchCriteriaItem");

} // namespace

JobWidget::JobWidget(const QString& jobId, const Zor::Section& job, const FieldDefinitionMap& searchFields,
                     const FieldDefinitionMap& metadataFields, const FieldDefinitionMap& filenameFields,
                     QWidget* parent)
    : TabWidget(parent), searchFields(searchFields), metadataFields(metadataFields),
      filenameFields(filenameFields), dateTimeFormat(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
      jobDatabase(jobId)
{
    (void)s_settingsMapType;
    (void)s_errorMapType;
    (void)s_displayValuesType;
    (void)s_criterionType;

    // The order matters: the section is loaded over the start values, and the conversation id is
    // added to the loaded lists. All of it precedes the copy into savedJobSettings, so none of it
    // counts as an edit.
    buildJobSettingsPage();
    setStartValues();
    loadJobSection(job);
    addConversationId();
    buildSearchPage();
    buildFilenamePage();
    buildMetadataPage();
    buildOverviewPage();
    updateTexts();
    translateTabCaptions();
    emit languageChanged();
    initAllSelectedMetadata();
    savedJobSettings = jobSettings;
    // Selecting the same index again would emit nothing, so the signal is sent by hand to let its
    // receivers act on the loaded format.
    emit m_exportFormat->currentIndexChanged(m_exportFormat->currentIndex());
    emit jobSettingsChanged();

    // What reaches the job before its field pages exist is applied when they are made.
    connect(this, &JobWidget::datetimeFormatChanged, this,
            [this](const QString& format) { m_editorDateTimeFormat = format; });
    connect(this, &JobWidget::visibilityChanged, this,
            [this](const QString& field, bool visible)
            {
                // Once the rows exist they follow the signal themselves. Of several earlier
                // changes to one field, the last one counts.
                if (!m_fieldPagesBuilt)
                    m_visibility.insert(field, visible);
            });
}

// Left to the base class, the page would be deleted only after the member jobDatabase is gone.
JobWidget::~JobWidget()
{
    // The page polls the database it holds by reference: it goes first.
    delete m_overview;
    jobDatabase.close();
}

void JobWidget::translateTabCaptions()
{
    for (int i = 0; i < count(); ++i)
    {
        const QStringList parts = widget(i)->objectName().split(QLatin1Char('/'));
        if (!parts.isEmpty())
            setTabText(i, labelText(parts.first()));
    }
}

void JobWidget::onLanguageChanged()
{
    updateTexts();
    translateTabCaptions();
    emit languageChanged();
}

void JobWidget::setJobColor(const QString& color)
{
    // Only jobSettings takes the colour, so hasChanges reports it until the saved copy matches.
    jobSettings.insert(QStringLiteral("JobColor"), color);
    emit jobSettingsChanged();
}

void JobWidget::showEvent(QShowEvent* event)
{
    // The rows are made before the base class handles the event; later shows return at once.
    ensureFieldPages();
    TabWidget::showEvent(event);
}

} // namespace Zor::Vyr
