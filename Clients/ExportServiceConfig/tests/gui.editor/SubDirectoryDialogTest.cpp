// The sub-directory dialog: the code it reads and writes and its example path, which must be the
// folder the service makes (the subdir-name fixture runs the service's own naming).

#include "EditorTexts.h"
#include "GuiTestEnvironment.h"
#include "ModalDriver.h"

#include "dialogs/SubDirectoryDialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::ModalDriver;

namespace
{

// Checks the dialog in both directions: a code of letters sets the boxes, and the boxes give back
// a code and an example path. Most tests set the base path and the code, then call onToggled() so
// that the label is worked out anew. Where the label depends on the clock, expectExample() does
// the comparison; examplePath() takes a given time instead, which lets its result be compared with
// the output of a separate program.
class SubDirectoryDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ZorTest::useShippedTexts();
        dialog = std::make_unique<SubDirectoryDialog>(
            nullptr, labelText("dialogHeadlineFRWConfigurationSelectSubdirectory"), QString());
    }
    // The example label's path for what the boxes say now, checked against the clock read just
    // before and just after (the hour may turn in between).
    void expectExample(const QString& base, const QString& code, const QString& expectedPattern)
    {
        // Both clock readings are in UTC, as the example is. If the first falls at 13:59:59 and
        // the second at 14:00:00, the label may end in hour 13 or 14, and either is accepted. The
        // leading space in the comparison makes sure that the whole path is matched and not just
        // its tail.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        dialog->onToggled();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QString shown = dialog->example->text();
        const QString want1 = base + before.toString(expectedPattern);
        const QString want2 = base + after.toString(expectedPattern);
        EXPECT_TRUE(shown.endsWith(" " + want1) || shown.endsWith(" " + want2))
            << code.toStdString() << ": " << shown.toStdString() << " want " << want1.toStdString();
    }
    std::unique_ptr<SubDirectoryDialog> dialog;
};

TEST_F(SubDirectoryDialogTest, CodeGivesBoxesAndExample)
{
    const QString base = ZorTest::GuiTestEnvironment::testFolder() + "/Export";
    // code; the example below the export folder, as a date pattern.
    const std::pair<const char*, const char*> cases[] = {
        {"IYM", "'/YEAR_'yyyy'/MONTH_'MM"},
        {"YMD", "'/'yyyy'/'MM'/'dd"},
        {"IYMDH", "'/YEAR_'yyyy'/MONTH_'MM'/DAY_'dd'/HOUR_'hh"},
        {"", ""},
        {"HDMY", "'/'yyyy'/'MM'/'dd'/'hh"},
    };
    for (const auto& [code, pattern] : cases)
    {
        // A new dialog for each code keeps boxes checked by the previous one from leaking in. The
        // reset destroys the old dialog before the next is built.
        dialog.reset();
        dialog = std::make_unique<SubDirectoryDialog>(nullptr, QString(), QString());
        dialog->setBasePath(base);
        dialog->setSubDirectory(QLatin1String(code));
        expectExample(base, QLatin1String(code), QLatin1String(pattern));
        const bool anyLevel = QString(code).contains(QRegularExpression("[YMDH]"));
        EXPECT_EQ(dialog->includeDatePart->isEnabled(), anyLevel) << code;
        EXPECT_EQ(dialog->localTime->isEnabled(), anyLevel) << code;
    }
}

TEST_F(SubDirectoryDialogTest, LowerCaseCodeChecksNothingAndLocalTimeChangesNothing)
{
    dialog->setBasePath("/srv/export");
    dialog->setSubDirectory("ymdhil");
    EXPECT_EQ(dialog->subDirectory(), "");
    dialog->setSubDirectory("YM");
    // Called directly so that the label kept for comparison already reflects YM.
    dialog->onToggled();
    const QString before = dialog->example->text();
    ZorTest::clickIndicator(dialog->localTime);
    EXPECT_TRUE(dialog->localTime->isChecked());
    EXPECT_EQ(dialog->example->text(), before);
    // L is written ahead of the levels, although its box was checked last.
    EXPECT_EQ(dialog->subDirectory(), "LYM");
}

TEST_F(SubDirectoryDialogTest, EmptyBaseStandsOnTheCurrentFolder)
{
    dialog->setBasePath(QString());
    dialog->onToggled();
    // With no level checked the label must end in the folder itself, with no separator after it.
    EXPECT_TRUE(dialog->example->text().endsWith(" " + QDir::currentPath()))
        << dialog->example->text().toStdString();
    dialog->setSubDirectory("Y");
    expectExample(QDir::currentPath(), "Y", "'/'yyyy");
}

TEST_F(SubDirectoryDialogTest, AcceptedCodeInFixedOrderKeepsDisabledOptions)
{
    dialog->setBasePath("/srv/export");
    dialog->setSubDirectory("HDIL");
    ModalDriver::whenShown<SubDirectoryDialog>(
        [](SubDirectoryDialog* shown)
        {
            // The example already stands on the export folder when the dialog shows.
            EXPECT_TRUE(shown->example->text().contains("/srv/export/DAY_"))
                << shown->example->text().toStdString();
            ZorTest::clickIndicator(shown->hour);
            ZorTest::clickIndicator(shown->day);
            EXPECT_FALSE(shown->includeDatePart->isEnabled());
            EXPECT_TRUE(shown->example->text().endsWith(" /srv/export"));
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
        });
    ASSERT_EQ(dialog->exec(), QDialog::Accepted);
    EXPECT_EQ(dialog->subDirectory(), "IL") << "checked options count, enabled or not";
}

TEST_F(SubDirectoryDialogTest, ExampleIsTheServicesFolder)
{
    const QString base = ZorTest::GuiTestEnvironment::testFolder() + "/Export";
    for (const char* code : {"IYMDH", "YMD", "H", ""})
    {
        dialog = std::make_unique<SubDirectoryDialog>(nullptr, QString(), QString());
        dialog->setBasePath(base);
        dialog->setSubDirectory(QLatin1String(code));
        // The 13th cannot be taken for a month, and hour 21 would show a twelve-hour format. The
        // program receives the same moment as seconds since the epoch.
        const QDateTime time = QDateTime(QDate(2026, 12, 13), QTime(21, 7, 3), Qt::UTC);
        QProcess fixture;
        fixture.start(QStringLiteral(ZOR_SUBDIR_NAME_PROGRAM),
                      {base, QLatin1String(code), QString::number(time.toSecsSinceEpoch())});
        ASSERT_TRUE(fixture.waitForFinished(60000));
        ASSERT_EQ(fixture.exitCode(), 0) << fixture.readAllStandardError().constData();
        // The output is trimmed so that a line end after the path does not count.
        EXPECT_EQ(dialog->examplePath(time), QString::fromUtf8(fixture.readAllStandardOutput()).trimmed())
            << code;
    }
}

TEST_F(SubDirectoryDialogTest, AShareKeepsItsFormAndAContainerShowsAsItStands)
{
    dialog->setBasePath("\\\\srv\\exp");
    dialog->setSubDirectory("IY");
    // The levels are joined with backslashes, as in the base.
    expectExample("\\\\srv\\exp", "IY", "'\\YEAR_'yyyy");
    EXPECT_FALSE(dialog->example->text().contains(QDir::currentPath()));
    // An Azure job's files go to its container by their names alone.
    dialog->flatDestination = "Azure Blob storage/box";
    dialog->onToggled();
    // The whole text is compared: IY is still set, yet no date folder may follow the container.
    EXPECT_EQ(dialog->example->text(),
              labelText("labelFRWConfigurationExampleSubdirectory").arg("Azure Blob storage/box"));
}

} // namespace
