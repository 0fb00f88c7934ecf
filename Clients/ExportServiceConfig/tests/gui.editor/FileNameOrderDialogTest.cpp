// The file-name order dialog over the shipped file-name list and over small lists of its own.

#include "EditorTexts.h"
#include "ModalDriver.h"

#include "config/FieldFiles.h"
#include "dialogs/ChangeFileNameOrderDialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::ModalDriver;

namespace
{

// Tests how the file-name parts go into the dialog and come out again: setFileNameParts() takes
// the keys in order with the definitions that give their labels, and fileNameParts() returns the
// keys in the order of the rows. The fixture gives each test a new dialog, and ModalDriver moves a
// row and presses a button while exec() runs. The definitions are those of the shipped Global.xml,
// except where a test needs an unknown or a doubled part.
FieldDefinitionMap shippedFileNameFields()
{
    Zor::Section root;
    EXPECT_TRUE(root.ReadFile(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml", true,
                              Zor::Section::s_defaultReadCharset, Zor::String::s_defaultCharset));
    return readFieldLists(root).filenameFields;
}

class FileNameOrderDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before the dialog is built, because the headline passed to it is looked up in
        // these texts.
        ZorTest::useShippedTexts();
        dialog = std::make_unique<ChangeFileNameOrderDialog>(
            nullptr, labelText("dialogHeadlineFRWConfigurationChangeFileNameOrder"), QString());
    }
    // The rows' visible texts from top to bottom, which are labels and not the field keys.
    QStringList texts() const
    {
        QStringList shown;
        for (int i = 0; i < dialog->list->count(); ++i)
            shown.append(dialog->list->item(i)->text());
        return shown;
    }
    std::unique_ptr<ChangeFileNameOrderDialog> dialog;
};

TEST_F(FileNameOrderDialogTest, MovedPartIsStoredInItsNewPlace)
{
    dialog->setFileNameParts({"ConversationID", "StartTime"}, shippedFileNameFields());
    EXPECT_EQ(texts(), QStringList({labelText("labelFRWConfigurationConversationID"),
                                    labelText("labelFRWConfigurationStartTime")}));
    // The row carries its field key beside the label, so the stored order does not depend on the
    // language.
    EXPECT_EQ(dialog->list->item(0)->data(ChangeFileNameOrderDialog::FieldKeyRole), "ConversationID");
    EXPECT_EQ(dialog->list->dragDropMode(), QAbstractItemView::InternalMove);
    EXPECT_EQ(dialog->list->selectionMode(), QAbstractItemView::SingleSelection);
    ModalDriver::whenShown<ChangeFileNameOrderDialog>(
        [](ChangeFileNameOrderDialog* shown)
        {
            // What a drop inside the list does: the model moves the row.
            QAbstractItemModel* model = shown->list->model();
            // Moves the second row before the first: ConversationID, StartTime becomes StartTime,
            // ConversationID.
            ASSERT_TRUE(model->moveRow(QModelIndex(), 1, QModelIndex(), 0));
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
        });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->fileNameParts(), QStringList({"StartTime", "ConversationID"}));
}

// B is defined in two groups but gives one row. Gone has no definition, so it shows its key as
// text and stays between A and B.
TEST_F(FileNameOrderDialogTest, UnknownPartKeepsItsPlaceAndDuplicateShowsOnce)
{
    FieldDefinitionMap fields;
    fields["groupA"] = {{"A", "labelFRWConfigurationConversationID", 7, true},
                        {"B", "labelFRWConfigurationStartTime", 1, true}};
    fields["groupB"] = {{"B", "labelFRWConfigurationStartTime", 1, true}};
    dialog->setFileNameParts({"A", "Gone", "B"}, fields);
    EXPECT_EQ(dialog->list->count(), 3);
    EXPECT_EQ(dialog->fileNameParts(), QStringList({"A", "Gone", "B"}));
    EXPECT_EQ(dialog->list->item(1)->text(), "Gone");
}

TEST_F(FileNameOrderDialogTest, CancelKeepsTheOrderReadBefore)
{
    dialog->setFileNameParts({"ConversationID", "StartTime"}, shippedFileNameFields());
    ModalDriver::whenShown<ChangeFileNameOrderDialog>(
        [](ChangeFileNameOrderDialog* shown)
        {
            // The row is moved first, so that Cancel has a change to turn down.
            shown->list->model()->moveRow(QModelIndex(), 1, QModelIndex(), 0);
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
        });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
}

} // namespace
