// The dialog base: its frame, its remembered geometry and how it ends.

#include "ModalDriver.h"

#include "config/GuiSettings.h"
#include "widgets/Dialog.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;

namespace
{

// The smallest usable dialog: it adds nothing but the wiring of its buttons. The settings name
// becomes the group of the geometry key, so "LoginDialog" is stored under "LoginDialog/Geometry".
class PlainDialog : public Dialog
{
public:
    PlainDialog(const QString& settingsName) : Dialog(nullptr, QStringLiteral("title"), settingsName)
    {
        connectButtons();
    }
};

// Accepts only once its input is good, as the testing dialogs do.
class CheckingDialog : public Dialog
{
public:
    CheckingDialog() : Dialog(nullptr, QStringLiteral("title"), QStringLiteral("Checking"))
    {
        connectButtons();
    }
    void onOK() override
    {
        // Counted before the check, so an OK that is turned down shows up in the count as well.
        ++m_attempts;
        // The base class's onOK is what ends the dialog as accepted; leaving it out keeps exec()
        // running.
        if (m_inputGood)
            Dialog::onOK();
    }
    bool m_inputGood = false;
    int m_attempts = 0;
};

// Gives null for a name the dialog does not have, and the callers use the result unchecked.
QPushButton* button(QDialog* dialog, const char* name)
{
    return dialog->findChild<QPushButton*>(QLatin1String(name));
}

TEST(DialogTest, OpensAt500By250ThenWhereItWasLeft)
{
    auto dialog = std::make_unique<PlainDialog>(QStringLiteral("LoginDialog"));
    EXPECT_EQ(dialog->size(), QSize(500, 250));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(dialog->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    dialog->show();
    dialog->resize(640, 380);
    // The dialog has to be gone before the settings are read: its geometry is expected there once
    // it is destroyed.
    dialog.reset();
    EXPECT_FALSE(guiSettings().value(QStringLiteral("LoginDialog/Geometry")).toByteArray().isEmpty());

    PlainDialog again(QStringLiteral("LoginDialog"));
    EXPECT_EQ(again.size(), QSize(640, 380));
    PlainDialog other(QStringLiteral("ScheduleDialog"));
    EXPECT_EQ(other.size(), QSize(500, 250)) << "each settings name has its own geometry";
}

TEST(DialogTest, DialogsWithoutANameShareOneGeometry)
{
    {
        PlainDialog first{QString()};
        first.show();
        first.resize(420, 330);
    }
    // With an empty name only the separator and the key remain, which is why unnamed dialogs meet
    // in one entry.
    EXPECT_TRUE(guiSettings().contains(QStringLiteral("/Geometry")));
    PlainDialog second{QString()};
    EXPECT_EQ(second.size(), QSize(420, 330));
}

TEST(DialogTest, EscapeRejectsAndTheGeometryIsStillSaved)
{
    auto dialog = std::make_unique<PlainDialog>(QStringLiteral("Escaped"));
    EXPECT_EQ(button(dialog.get(), "OkButton")->text(), QString()) << "no language file: empty texts";
    // Arranged before exec(), which does not return until the dialog has ended.
    ZorTest::ModalDriver::whenShown<PlainDialog>(
        [](PlainDialog* shown)
        {
            shown->resize(510, 260);
            QTest::keyClick(shown, Qt::Key_Escape);
        });
    EXPECT_EQ(dialog->exec(), QDialog::Rejected);
    dialog.reset();
    PlainDialog again(QStringLiteral("Escaped"));
    EXPECT_EQ(again.size(), QSize(510, 260));
}

TEST(DialogTest, AnOkThatFindsBadInputKeepsTheDialogOpen)
{
    CheckingDialog dialog;
    ZorTest::ModalDriver::whenShown<CheckingDialog>(
        [](CheckingDialog* shown)
        {
            button(shown, "OkButton")->click();
            EXPECT_TRUE(shown->isVisible());
            EXPECT_EQ(shown->m_attempts, 1);
            shown->m_inputGood = true;
            button(shown, "OkButton")->click();
        });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_attempts, 2);
    EXPECT_FALSE(dialog.isVisible());

    // The same dialog runs a second time with m_inputGood still true, so the rejection can only
    // come from the Cancel button.
    ZorTest::ModalDriver::whenShown<CheckingDialog>([](CheckingDialog* shown)
                                                    { button(shown, "CancelButton")->click(); });
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
}

} // namespace
