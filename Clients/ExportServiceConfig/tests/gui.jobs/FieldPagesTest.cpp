// The job widget's pages: the five tabs, the field pages made from the shipped field lists when a
// job is first shown, and the stored choices they show.

#include "JobTestSupport.h"
#include "KeyTexts.h"
#include "MessageBoxSeam.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "config/FieldFiles.h"
#include "jobs/ComboBoxSearchCriteria.h"
#include "jobs/JobWidget.h"
#include "jobs/StackedWidget.h"
#include "jobs/WidgetSearchCriteriaItem.h"
#include "widgets/CheckBox.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using namespace ZorTest;
using ConfigurationFile::setValueText;

namespace
{

// Reads the field lists from the Global.xml in the source tree, so the expected tabs and rows
// below follow the shipped data and hold no fixed counts. A failed EXPECT does not end the
// function: if the file cannot be opened or parsed, the later failures about tabs and rows follow
// from that first one.
FieldLists shippedFields()
{
    QFile file(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    Zor::Section root;
    EXPECT_TRUE(ConfigurationFile::parseTree(file.readAll(), true, &root));
    return readFieldLists(root);
}

class FieldPages : public testing::Test
{
protected:
    void SetUp() override
    {
        dataFolderPath();
        // Has to come before any widget is made. The tests rely on a label's English text being
        // its bare key, so tabText(0) under en_US is compared with
        // "dialogHeadlineFRWConfigurationSettings" itself.
        installKeyTexts();
        fields = shippedFields();
    }

    // The three maps have the same type, so swapped arguments would still compile: the order is
    // search, metadata, filename. The maps are read from the fixture at this call, so a test that
    // edits them must do so first.
    std::unique_ptr<JobWidget> widgetFor(const Zor::Section& job)
    {
        return std::make_unique<JobWidget>(s_jobId, job, fields.searchFields, fields.metadataFields,
                                           fields.filenameFields);
    }

    // Goes to the page by its object name first and only then to the tab widget below it. A search
    // from the job widget would give the same first match for every page. The page must exist, as
    // its pointer is used unchecked.
    static TabWidget* groupsOf(JobWidget& widget, const char* page)
    {
        return widget.findChild<QWidget*>(QLatin1String(page))->findChild<TabWidget*>();
    }

    // Read anew for each test, since gtest makes a new fixture object per test. A test may
    // therefore alter a definition without touching the others.
    FieldLists fields;
};

TEST_F(FieldPages, TheFiveTabsAreCaptionedInTheCurrentLanguage)
{
    // Set before the widget is made, so the German captions below are those of the construction;
    // the renewal by onLanguageChanged is checked separately further down.
    setCurrentLanguage(QStringLiteral("de_DE"));
    auto widget = widgetFor(newJob());
    const QStringList pages{"dialogHeadlineFRWConfigurationSettings", "dialogHeadlineFRWConfigurationSearch",
                            "dialogHeadlineFRWConfigurationFilename",
                            "dialogHeadlineFRWConfigurationMetadata",
                            "dialogHeadlineFRWConfigurationJobOverview"};
    ASSERT_EQ(widget->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
    {
        EXPECT_EQ(widget->widget(i)->objectName(), pages[i]);
        EXPECT_EQ(widget->tabText(i), germanText(pages[i]));
    }

    // A language change keeps every box's choice and renews its texts, the export format's too.
    auto* format = widget->findChild<ComboBox*>("ExportFormat");
    auto* status = widget->findChild<ComboBox*>("Status");
    // Neither index is 0, so a refill that dropped the choice and fell back to the first entry
    // would show.
    format->setCurrentIndex(2);
    status->setCurrentIndex(1);
    setCurrentLanguage(QStringLiteral("en_US"));
    widget->onLanguageChanged();
    EXPECT_EQ(widget->tabText(0), pages[0]);
    EXPECT_EQ(format->currentIndex(), 2);
    EXPECT_EQ(format->currentText(), "labelFRWConfigurationExportFormatMP4");
    EXPECT_EQ(status->currentText(), "labelFRWConfigurationActivateJob");
    EXPECT_EQ(widget->findChild<QLabel*>("labelFRWConfigurationJobName")->text(),
              "labelFRWConfigurationJobName");
}

TEST_F(FieldPages, RowsAreMadeWhenTheJobIsFirstShownInGroupOrder)
{
    auto widget = widgetFor(newJob());
    EXPECT_FALSE(widget->fieldPagesBuilt());
    EXPECT_TRUE(widget->findChildren<WidgetSearchCriteriaItem*>().isEmpty());
    widget->show();
    ASSERT_TRUE(widget->fieldPagesBuilt());

    const std::pair<const char*, const FieldDefinitionMap*> pages[] = {
        {"dialogHeadlineFRWConfigurationSearch", &fields.searchFields},
        {"dialogHeadlineFRWConfigurationFilename", &fields.filenameFields},
        {"dialogHeadlineFRWConfigurationMetadata", &fields.metadataFields}};
    for (const auto& [page, map] : pages)
    {
        TabWidget* groups = groupsOf(*widget, page);
        ASSERT_EQ(groups->count(), map->size()) << page;
        int i = 0;
        // The map's own iteration order is the expected tab order. The whole key is the tab's
        // object name, but its caption is only the part before the first slash: a key "Calls/2"
        // would give the caption "Calls".
        for (auto group = map->cbegin(); group != map->cend(); ++group, ++i)
        {
            EXPECT_EQ(groups->widget(i)->objectName(), group.key());
            EXPECT_EQ(groups->tabText(i), group.key().split('/').first()) << page;
        }
        // The group tabs follow the language.
        setCurrentLanguage(QStringLiteral("de_DE"));
        widget->onLanguageChanged();
        EXPECT_EQ(groups->tabText(0), germanText(map->firstKey().split('/').first())) << page;
        // Back to English within the round, because the next page's captions are first compared
        // with the bare key parts.
        setCurrentLanguage(QStringLiteral("en_US"));
        widget->onLanguageChanged();
    }
    int searchRows = 0;
    // Counts every definition whatever its visible flag, so a hidden field is expected to have its
    // row too.
    for (const QList<FieldDefinition>& group : fields.searchFields)
        searchRows += group.size();
    EXPECT_EQ(widget->findChildren<WidgetSearchCriteriaItem*>().size(), searchRows);
    EXPECT_FALSE(widget->hasChanges());
}

TEST_F(FieldPages, TheConversationIdIsCheckedFixedAndChosen)
{
    auto widget = widgetFor(newJob());
    widget->ensureFieldPages();
    for (const char* page :
         {"dialogHeadlineFRWConfigurationFilename", "dialogHeadlineFRWConfigurationMetadata"})
    {
        // Searched within the page, since both pages hold a box of this name; from the job widget
        // the same box would be found twice.
        auto* box = widget->findChild<QWidget*>(QLatin1String(page))->findChild<CheckBox*>("ConversationID");
        ASSERT_NE(box, nullptr) << page;
        EXPECT_TRUE(box->isChecked());
        EXPECT_FALSE(box->isEnabled());
    }
    EXPECT_TRUE(widget->filenameSelection().contains("ConversationID"));
    EXPECT_TRUE(widget->metadataSelection().contains("ConversationID"));
    EXPECT_FALSE(widget->hasChanges());
}

TEST_F(FieldPages, StoredChoicesComeBackWithoutCountingAsChanges)
{
    // One metadata field hidden by the field list, but chosen by the job.
    fields.metadataFields.first()[1].visible = false;
    // The flag was changed in the fixture's map, so this must stay ahead of widgetFor below.
    const QString hidden = fields.metadataFields.first()[1].field;

    Zor::Section job = newJob();
    Zor::Section metadata("Metadata");
    setValueText(metadata, "Values", "ConversationID," + hidden);
    job.add(metadata);
    Zor::Section items("SearchItems");
    // Columns: field, operator, values. The operator is matched with the entry's data, not its
    // position: 7 is found as currentData, while 99 is offered by no entry and leaves index 0.
    const char* const rows[][3] = {{"Participants", "7", "alice,bob"}, {"Comment", "99", "hello"}};
    for (const auto& row : rows)
    {
        Zor::Section item("SearchItem");
        setValueText(item, "Field", QLatin1String(row[0]));
        setValueText(item, "OperatorIndex", QLatin1String(row[1]));
        setValueText(item, "Values", QLatin1String(row[2]));
        items.add(item);
    }
    job.add(items);
    auto widget = widgetFor(job);
    // Taken before the field pages exist, to show further down that building them neither adds nor
    // drops a criterion.
    const auto criteria = widget->criteria();
    widget->show();

    auto* participants = widget->findChild<WidgetSearchCriteriaItem*>("Participants");
    ASSERT_NE(participants, nullptr);
    EXPECT_EQ(participants->comboBox()->currentData().toInt(), 7);
    EXPECT_EQ(participants->stackedWidget()->values(), QStringList({"alice", "bob"}));
    EXPECT_FALSE(participants->stackedWidget()->isHidden());
    // An operator the box does not offer leaves it inactive; the editor still gets the values.
    auto* comment = widget->findChild<WidgetSearchCriteriaItem*>("Comment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(comment->comboBox()->currentIndex(), 0);
    EXPECT_EQ(comment->stackedWidget()->values(), QStringList({"hello"}));

    auto* box =
        widget->findChild<QWidget*>("dialogHeadlineFRWConfigurationMetadata")->findChild<CheckBox*>(hidden);
    ASSERT_NE(box, nullptr);
    // Hidden but still ticked: the job's choice of a field the list hides must not get lost.
    EXPECT_TRUE(box->isHidden());
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(widget->criteria().keys(), criteria.keys());
    EXPECT_FALSE(widget->hasChanges());
}

// The select-all box shows the state of the metadata fields shown (the conversation id, always
// chosen, aside): ticked, unticked or partly; opening the job changes none of them.
TEST_F(FieldPages, SelectAllShowsTheStateOfTheFieldsShown)
{
    QStringList shown;
    QStringList hidden;
    for (const QList<FieldDefinition>& group : fields.metadataFields)
        for (const FieldDefinition& definition : group)
            if (definition.field != "ConversationID")
                (definition.visible ? shown : hidden).append(definition.field);
    // With a single shown field, mid(1) would be empty and mid(0, 1) would be all of them, so
    // neither row below could be partly ticked.
    ASSERT_GE(shown.size(), 2);
    ASSERT_FALSE(hidden.isEmpty()) << "the shipped field list hides the customer fields";
    // Only the shown fields decide. With A and B shown and H hidden: A,B is ticked with or without
    // H; B,H and A alone are partly ticked; H alone, nothing, and the conversation id alone are
    // unticked.
    const std::pair<QStringList, Qt::CheckState> rows[] = {
        {shown + hidden, Qt::Checked},
        {shown, Qt::Checked},
        {shown.mid(1) + hidden, Qt::PartiallyChecked},
        {shown.mid(0, 1), Qt::PartiallyChecked},
        {hidden, Qt::Unchecked},
        {QStringList(), Qt::Unchecked},
        {QStringList{"ConversationID"}, Qt::Unchecked},
    };
    for (const auto& [chosen, state] : rows)
    {
        Zor::Section job = newJob();
        Zor::Section metadata("Metadata");
        setValueText(metadata, "Values", chosen.join(','));
        job.add(metadata);
        auto widget = widgetFor(job);
        auto* selectAll = widget->widget(0)->findChild<QCheckBox*>("SelectAllMetadataBox");
        ASSERT_NE(selectAll, nullptr);
        // At this point show() has not been called, so the state has to come out right from the
        // stored choice already.
        EXPECT_EQ(selectAll->checkState(), state) << chosen.join(',').toStdString();
        // Made when the job is shown: the same state from the boxes.
        widget->show();
        ASSERT_TRUE(widget->fieldPagesBuilt());
        EXPECT_EQ(selectAll->checkState(), state) << chosen.join(',').toStdString();
        EXPECT_FALSE(widget->hasChanges());
    }
}

} // namespace
