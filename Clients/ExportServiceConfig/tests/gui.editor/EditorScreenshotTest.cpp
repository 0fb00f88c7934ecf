// Pictures of the job overview and of the job editor's dialogs for docs/gui
// (scripts/screenshots.sh).

#include "EditorTexts.h"
#include "Screenshot.h"

#include "MainWindowFixture.h"
#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/ChangeFileNameOrderDialog.h"
#include "dialogs/ConfigureCustomerFieldsDialog.h"
#include "dialogs/NetworkShareDialog.h"
#include "dialogs/ScheduleDialog.h"
#include "dialogs/SubDirectoryDialog.h"
#include "jobs/JobOverviewPage.h"
#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/ModelEnums.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Zor::Vyr;

namespace
{

// Fills the GUI with example data and saves pictures of it under fixed names. The overview picture
// needs its data first: a fixture program writes the job database, sqlite3 rewords the errors,
// Config.xml names the job, and only then is the main window opened and a poll awaited. The
// dialogs are built one after the other, filled and handed to shoot(), whose short wait lets the
// window paint before it is saved. Both tests load the shipped English texts at the start, because
// labels are looked up while the widgets are built.
void shoot(QWidget* widget, const char* name)
{
    widget->show();
    QTest::qWait(50);
    EXPECT_TRUE(ZorTest::saveScreenshot(widget, QLatin1String(name)));
}

TEST(EditorScreenshot, JobOverview)
{
    ZorTest::useShippedTexts();
    // The poll interval in milliseconds; it has to be set before the window builds the job's page,
    // and a short one keeps the wait for the first poll short.
    guiSettings().setValue("FerrowStatus/DownloadStatisticsIntervall", 50);
    QProcess fixture;
    // The numbers fit together: 72 succeeded and 3 failed make the 75 current downloads, and 75 of
    // 120 put the bar at 62 percent. The file is called job.sqlite because the page looks for the
    // database by the job's ID.
    fixture.start(ZOR_JOBDB_FIXTURE_PROGRAM, {QDir::current().absoluteFilePath("job.sqlite"),
                                              "--stat",
                                              "CollectCount=120",
                                              "--stat",
                                              "CollectCurrent=120",
                                              "--stat",
                                              "DownloadCount=120",
                                              "--stat",
                                              "DownloadCurrent=75",
                                              "--stat",
                                              "DownloadSucceeds=72",
                                              "--stat",
                                              "DownloadErrors=3",
                                              "--stat",
                                              "MetadataFiles=72",
                                              "--stat",
                                              "CsvFiles=1",
                                              "--stat",
                                              "NextExecution=1797163200000",
                                              "--errors",
                                              "3",
                                              "--exported",
                                              "72",
                                              "--exported-errors",
                                              "3"});
    ASSERT_TRUE(fixture.waitForFinished(60000));
    // Errors of a plausible day and wording.
    QProcess sqlite;
    // The statement goes to the program's standard input, so closing that channel below is what
    // lets it finish.
    sqlite.start("sqlite3", {QDir::current().absoluteFilePath("job.sqlite")});
    // Spreads the errors by the hour, starting one day before the planned run: an Occured of 1001
    // becomes 1797076800000 + 3600000, an hour after the first moment.
    sqlite.write("UPDATE ErrorMessages SET Occured = 1797076800000 + (Occured - 1000) * 3600000, "
                 "ErrorMessage = 'Download of conversation failed', "
                 "ErrorDescription = 'The replay server answered 503 Service Unavailable';");
    sqlite.closeWriteChannel();
    // The rewording has to be complete before the window opens the same database.
    ASSERT_TRUE(sqlite.waitForFinished(60000));
    // The job's page in the real main window.
    QFile config(QDir(dataFolderPath()).absoluteFilePath("Config.xml"));
    // Replaces the whole configuration and has to come before openMainWindow(), so that the window
    // starts with this one job.
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // JobID "job" links the tab to job.sqlite, and ScheduleStart is the same moment as the
    // database's NextExecution.
    config.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><ExportOptions/><Connection Server="rec.example"/><Jobs>
<Job JobID="job" JobName="Sales calls" Status="Activate"><ExportOptions ScheduleOccur="Daily"
  ScheduleStart="1797163200000"/></Job></Jobs></Configuration>
)");
    // Closing writes out what is still buffered; the window would otherwise read an incomplete
    // file.
    config.close();
    auto window = ZorTest::openMainWindow();
    auto* tabs = window->findChild<JobTabWidget*>("JobTabs");
    // The configuration has one job, so there is one tab, and widget(0) below is that job's.
    ASSERT_EQ(tabs->count(), 1);
    ZorTest::showPageOf(*window, tabs);
    auto* job = qobject_cast<JobWidget*>(tabs->widget(0));
    ASSERT_NE(job, nullptr);
    JobOverviewPage* page = job->overviewPage();
    job->setCurrentWidget(page);
    // The error list is hidden on a new page; this call toggles it into view.
    page->onShowHideErrors();
    QSignalSpy polled(job, &JobWidget::downloadStatisticChanged);
    // The page has no statistics until a poll has run, so the picture waits for one and then a
    // little longer for the repaint.
    ASSERT_TRUE(polled.wait(30000));
    QTest::qWait(50);
    EXPECT_TRUE(ZorTest::saveScreenshot(window.get(), QLatin1String("job-overview")));
}

// Each dialog has its own block, so it is destroyed before the next one is shown.
TEST(EditorScreenshot, Dialogs)
{
    ZorTest::useShippedTexts();
    {
        ScheduleDialog dialog(nullptr, labelText("dialogHeadlineFRWConfigurationSchedule"), QString());
        // A fixed date instead of today's keeps the picture the same from run to run.
        dialog.setSchedule(ModelOccurMode::Every, ModelEverMode::Minutes_15,
                           QDateTime(QDate(2026, 12, 14), QTime(22, 0)));
        shoot(&dialog, "dialog-schedule");
    }
    {
        SubDirectoryDialog dialog(nullptr, labelText("dialogHeadlineFRWConfigurationSelectSubdirectory"),
                                  QString());
        dialog.setBasePath("/srv/export");
        dialog.setSubDirectory("IYMD");
        shoot(&dialog, "dialog-subdirectory");
    }
    {
        NetworkShareDialog dialog(nullptr, labelText("labelFRWConfigurationExportShare"), QString());
        // Example values only: no button is pressed, so no connection is tried.
        dialog.server->setText("fs01");
        dialog.share->setText("export");
        dialog.username->setText("EXAMPLE\\exporter");
        dialog.password->setText("password");
        shoot(&dialog, "dialog-share");
    }
    {
        AzureStorageDialog dialog(nullptr, labelText("labelFRWConfigurationExportAzure"), QString());
        dialog.accountName->setText("examplestorage");
        dialog.accountKey->setText("key");
        dialog.container->setText("conversations");
        shoot(&dialog, "dialog-azure");
    }
    {
        ChangeFileNameOrderDialog dialog(
            nullptr, labelText("dialogHeadlineFRWConfigurationChangeFileNameOrder"), QString());
        Zor::Section root;
        // The field definitions come from the shipped Global.xml, so the two parts appear with the
        // labels a user sees.
        ASSERT_TRUE(root.ReadFile(ZOR_SOURCE_DIR "/Clients/Shared/data/Global.xml", true,
                                  Zor::Section::s_defaultReadCharset, Zor::String::s_defaultCharset));
        dialog.setFileNameParts({"StartTime", "ConversationID"}, readFieldLists(root).filenameFields);
        shoot(&dialog, "dialog-filename-order");
    }
    {
        // One field is displayed and one is not. This dialog takes its values in the constructor,
        // so they have to be complete before it is built.
        DisplayValues values;
        values.insert("CustomCP01", {"Customer number", "labelAppCustParam_CUSTOMCP01", true});
        values.insert("CustomCP02", {"Contract", "labelAppCustParam_CUSTOMCP02", false});
        ConfigureCustomerFieldsDialog dialog(values, nullptr);
        shoot(&dialog, "dialog-customer-fields");
    }
}

} // namespace
