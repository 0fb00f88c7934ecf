// The job widget's search, file-name and metadata pages: one group tab per group of the field
// lists, one row per field. A job's pages are filled when the job is first shown; until then its
// choices live in searchItems, filenameParts and selectedMetadata alone.

#include "jobs/JobWidget.h"

#include "jobs/ComboBoxSearchCriteria.h"
#include "jobs/StackedWidget.h"
#include "jobs/WidgetSearchCriteriaItem.h"
#include "widgets/CheckBox.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace Zor::Vyr
{

namespace
{

const QString s_conversationId = QStringLiteral("ConversationID");

// Adds a page that holds only an empty group tab widget; the rows follow in ensureFieldPages. The
// object name is the label key from which translateTabCaptions later replaces the provisional
// caption.
QWidget* newFieldPage(JobWidget* job, const char* name, const char* caption)
{
    auto* page = new QWidget(job);
    page->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(page);
    auto* groups = new TabWidget(page);
    groups->setObjectName(QStringLiteral("FieldGroups"));
    layout->addWidget(groups);
    QObject::connect(job, SIGNAL(languageChanged()), groups, SLOT(onLanguageChanged()));
    job->addTab(page, QLatin1String(caption));
    return page;
}

// A group's page scrolls: a long field list must not make the window taller than the screen.
QWidget* newGroupPage(const QString& key, QWidget** content)
{
    // Made without a parent: the caller's addTab takes it over, and the scroll area in turn owns
    // the content widget.
    auto* scroll = new QScrollArea;
    scroll->setObjectName(key);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    *content = new QWidget;
    scroll->setWidget(*content);
    return scroll;
}

TabWidget* groupTabs(QWidget* page)
{
    // Finds the tab widget by the name newFieldPage gave it. Callers use the result untested, so
    // the page must come from there and the two names must stay equal.
    return page->findChild<TabWidget*>(QStringLiteral("FieldGroups"), Qt::FindDirectChildrenOnly);
}

bool hasField(const FieldDefinitionMap& fields, const QString& field)
{
    for (const QList<FieldDefinition>& group : fields)
        for (const FieldDefinition& definition : group)
            if (definition.field == field)
                return true;
    return false;
}

} // namespace

void JobWidget::buildSearchPage()
{
    m_searchPage = newFieldPage(this, "dialogHeadlineFRWConfigurationSearch", "Search Details");
}

void JobWidget::buildFilenamePage()
{
    m_filenamePage = newFieldPage(this, "dialogHeadlineFRWConfigurationFilename", "Filename Details");
}

void JobWidget::buildMetadataPage()
{
    metadataPage = newFieldPage(this, "dialogHeadlineFRWConfigurationMetadata", "Metadata Details");
}

void JobWidget::ensureFieldPages()
{
    if (m_fieldPagesBuilt)
        return;
    // Set before the work, so a nested call returns at once. It also stops the constructor's
    // visibilityChanged handler from inserting into m_visibility while the loop below walks that
    // map and emits the signal.
    m_fieldPagesBuilt = true;
    setUpdatesEnabled(false);
    // The rows report what they show as they are made (an operator's text, say): that belongs to
    // opening the job, not to an edit, unless the value was edited already.
    const QStringList reported{QStringLiteral("SearchItems"), QStringLiteral("Metadata"),
                               QStringLiteral("Filename")};
    QStringList unedited;
    // Compared before the rows are made, because making them can change jobSettings. A key missing
    // from both maps counts as unedited.
    for (const QString& key : reported)
        if (jobSettings.value(key) == savedJobSettings.value(key))
            unedited.append(key);
    buildSearchRows();
    buildCheckBoxRows(m_filenamePage, filenameFields, filenameParts, SLOT(onFilenameItemStateChanged(int)));
    buildCheckBoxRows(metadataPage, metadataFields, selectedMetadata, SLOT(onMetadateItemStateChanged(int)));
    for (QWidget* page : {m_searchPage, m_filenamePage, metadataPage})
        groupTabs(page)->onLanguageChanged();
    // Visibility changes that came before the rows existed.
    for (auto it = m_visibility.cbegin(); it != m_visibility.cend(); ++it)
        emit visibilityChanged(it.key(), it.value());
    m_visibility.clear();
    // What the rows wrote for an unedited key becomes its saved value, so opening the job does not
    // set hasChanges. An edited key keeps its old saved value and still counts as changed.
    for (const QString& key : unedited)
        savedJobSettings.insert(key, jobSettings.value(key));
    // The boxes told it field by field while they were made.
    updateSelectAllMetadata();
    setUpdatesEnabled(true);
    // Sent last, so that receivers compare settings and saved settings in their final state.
    emit jobSettingsChanged();
}

bool JobWidget::fieldVisible(const FieldDefinition& definition) const
{
    return definition.visible;
}

void JobWidget::buildSearchRows()
{
    TabWidget* groups = groupTabs(m_searchPage);
    for (auto group = searchFields.cbegin(); group != searchFields.cend(); ++group)
    {
        QWidget* groupPage = nullptr;
        QWidget* scroll = newGroupPage(group.key(), &groupPage);
        auto* grid = new QGridLayout(groupPage);
        int row = 0;
        for (const FieldDefinition& definition : group.value())
        {
            auto* item =
                new WidgetSearchCriteriaItem(definition.type, definition.field, definition.label, groupPage);
            // The stored criterion goes back before the row reports anything to the job.
            const auto stored = searchItems.constFind(definition.field);
            if (stored != searchItems.cend())
            {
                ComboBoxSearchCriteria* box = item->comboBox();
                // The operator is found by its item data, not its position: the default start time
                // criterion with operatorIndex 16 selects the entry whose data is 16, wherever it
                // stands. Without a match the box keeps its current entry.
                for (int i = 0; i < box->count(); ++i)
                {
                    if (box->itemData(i, Qt::UserRole).toInt() == stored->operatorIndex)
                    {
                        box->setCurrentIndex(i);
                        break;
                    }
                }
                item->stackedWidget()->setValues(stored->values.join(QLatin1Char(',')));
            }
            item->onLanguageChanged();
            item->comboBox()->onLanguageChanged();
            // A format announced before the rows existed is applied here; later ones arrive
            // through the connection below.
            if (!m_editorDateTimeFormat.isEmpty())
                item->stackedWidget()->onDatetimeFormatChanged(m_editorDateTimeFormat);

            connect(item, &WidgetSearchCriteriaItem::valueChanged, this, &JobWidget::onValueChanged);
            connect(this, &TabWidget::languageChanged, item, &WidgetSearchCriteriaItem::onLanguageChanged);
            connect(this, &TabWidget::languageChanged, item->comboBox(),
                    &ComboBoxSearchCriteria::onLanguageChanged);
            connect(this, &JobWidget::datetimeFormatChanged, item->stackedWidget(),
                    &StackedWidget::onDatetimeFormatChanged);
            // ensureFieldPages replays the stored visibility changes through this connection, so
            // it must exist before that loop runs.
            connect(this, &JobWidget::visibilityChanged, item,
                    &WidgetSearchCriteriaItem::onVisibilityChanged);

            grid->addWidget(item->label(), row, 0);
            grid->addWidget(item->comboBox(), row, 1);
            grid->addWidget(item->stackedWidget(), row, 2);
            // The wide spacer takes the spare width, which keeps the three row widgets to the
            // left; the tall one after the loop pushes the rows to the top.
            grid->addItem(new QSpacerItem(4000, 0, QSizePolicy::Expanding, QSizePolicy::Preferred), row, 3);
            const bool visible = fieldVisible(definition);
            item->label()->setVisible(visible);
            item->comboBox()->setVisible(visible);
            // An inactive row's editor stays hidden.
            if (!visible)
                item->stackedWidget()->setVisible(false);
            ++row;
        }
        grid->addItem(new QSpacerItem(0, 4000, QSizePolicy::Expanding, QSizePolicy::Preferred), row, 0);
        // Only the part before the first slash becomes the caption, so a key "A/B" gives "A".
        // ensureFieldPages calls the tab widget's onLanguageChanged once the tabs are in.
        groups->addTab(scroll, group.key().split(QLatin1Char('/')).first());
    }
}

// The handler comes as SLOT() text, so one function serves both check-box pages. The argument
// chosen refers to the job's own list, not to a copy: what a handler changes in it during the loop
// is seen by the boxes that follow.
void JobWidget::buildCheckBoxRows(QWidget* page, const FieldDefinitionMap& fields, const QStringList& chosen,
                                  const char* handler)
{
    TabWidget* groups = groupTabs(page);
    for (auto group = fields.cbegin(); group != fields.cend(); ++group)
    {
        QWidget* groupPage = nullptr;
        QWidget* scroll = newGroupPage(group.key(), &groupPage);
        auto* layout = new QVBoxLayout(groupPage);
        for (const FieldDefinition& definition : group.value())
        {
            auto* box = new CheckBox(definition.label, groupPage);
            // metadataFieldShown finds the box by this name, so it must stay the field key.
            box->setObjectName(definition.field);
            box->onLanguageChanged();
            connect(box, SIGNAL(stateChanged(int)), this, handler);
            connect(this, SIGNAL(languageChanged()), box, SLOT(onLanguageChanged()));
            connect(this, &JobWidget::visibilityChanged, box, &CheckBox::onVisibilityChanged);
            // The handler is already connected, so ticking a chosen box runs it; a box that stays
            // unticked emits nothing.
            box->setChecked(chosen.contains(definition.field));
            box->setVisible(fieldVisible(definition));
            layout->addWidget(box);
            if (definition.field == s_conversationId)
            {
                // The user cannot untick this box, and it ends up ticked even if the list lacks
                // the id. addConversationId has normally added it, so the second setChecked then
                // changes nothing.
                box->setEnabled(false);
                box->setChecked(true);
            }
        }
        layout->addItem(new QSpacerItem(0, 4000, QSizePolicy::Expanding, QSizePolicy::Preferred));
        groups->addTab(scroll, group.key().split(QLatin1Char('/')).first());
    }
}

// Must run after the section is loaded, as it extends the loaded lists. Each list gets the id once
// at most, and only if its page has that field; jobSettings is written only when the list grew.
void JobWidget::addConversationId()
{
    // What the checked, disabled box of the conversation id adds, known before the boxes exist.
    if (hasField(filenameFields, s_conversationId) && !filenameParts.contains(s_conversationId))
    {
        filenameParts.append(s_conversationId);
        jobSettings.insert(QStringLiteral("Filename"), filenameParts);
    }
    if (hasField(metadataFields, s_conversationId) && !selectedMetadata.contains(s_conversationId))
    {
        selectedMetadata.append(s_conversationId);
        jobSettings.insert(QStringLiteral("Metadata"), selectedMetadata);
    }
}

void JobWidget::initAllSelectedMetadata()
{
    updateSelectAllMetadata();
}

bool JobWidget::metadataFieldShown(const FieldDefinition& definition) const
{
    // isHidden tells whether the box itself was hidden. isVisible would also be false while its
    // tab or the whole job is not on screen, and the fields would drop out of the count.
    if (const auto* box = m_fieldPagesBuilt ? metadataPage->findChild<CheckBox*>(definition.field) : nullptr)
        return !box->isHidden();
    // Before the box exists, a visibility change reported earlier wins over the field definition's
    // own value.
    return m_visibility.value(definition.field, fieldVisible(definition));
}

void JobWidget::updateSelectAllMetadata()
{
    // The fields the administrator sees and may change: the conversation id is always chosen.
    int shown = 0;
    int chosen = 0;
    for (const QList<FieldDefinition>& group : metadataFields)
    {
        for (const FieldDefinition& definition : group)
        {
            // Counting the conversation id would keep chosen above 0, so the select-all box could
            // never show unticked while that field is shown.
            if (definition.field == s_conversationId || !metadataFieldShown(definition))
                continue;
            ++shown;
            if (selectedMetadata.contains(definition.field))
                ++chosen;
        }
    }
    // The test for 0 comes first, so with no field shown (0 of 0) the box is unticked, not ticked.
    // With 4 shown, 2 chosen give the partial state and 4 the ticked one.
    const Qt::CheckState state = chosen == 0       ? Qt::Unchecked
                                 : chosen == shown ? Qt::Checked
                                                   : Qt::PartiallyChecked;
    // Without the blocker, setting the state would emit the box's signals as if the user had
    // clicked it.
    const QSignalBlocker blocker(m_selectAllMetadata);
    // Qt turns tristate on by itself for the partial state but does not turn it off for the
    // others, so it is set explicitly afterwards.
    m_selectAllMetadata->setCheckState(state);
    // Partly is only shown: a click from there ticks every field, the next one unticks them.
    m_selectAllMetadata->setTristate(state == Qt::PartiallyChecked);
}

} // namespace Zor::Vyr
