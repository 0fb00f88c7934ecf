// Pictures of a job's settings, search, file-name and metadata pages for docs/gui
// (scripts/screenshots.sh).

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "Screenshot.h"

#include "jobs/JobWidget.h"
#include "jobs/WidgetSearchCriteriaItem.h"
#include "window/JobTabWidget.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace
{

// The configuration goes to the data folder before the main window is created, so the window
// starts with exactly one job. The four pages of that job are then brought up and saved in turn.
TEST(JobScreenshot, FourPages)
{
    QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
    QFile config(QDir(ZorTest::GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // Operator 9 with two values fills a date range; the two times lie 86,399,000 ms apart, one
    // second short of a full day. Operator 7 takes a list, here alice and bob.
    config.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><ExportOptions LanguageCode="en_US"/><Connection Server="rec.example"/><Jobs>
<Job JobID="5d1e7c2a-3b4f-4a6e-9c8d-0e1f2a3b4c5d" JobName="Sales calls" Status="Activate" JobColor="#1f6f3f">
<ExportOptions ExportPath="/srv/export/sales" CsvFileName="/srv/export/sales/calls.csv" ScheduleOccur="Immediately" ExportItem="WaveAndMetadata"
  MetadataFormat="Flat" ExportFormat="Wave" Compression="PCM16" ResetLastExport="true"/>
<SearchItems><SearchItem Field="StartTime" OperatorIndex="9" OperatorName="" Values="1767225600000,1767311999000"/>
<SearchItem Field="Participants" OperatorIndex="7" OperatorName="" Values="alice,bob"/></SearchItems>
<Metadata Values="ConversationID,ParticipantViewID,ConversationDirection,Participants,StartTime,EndTime,Duration"/>
<Filename Values="ConversationID,StartTime,Participants"/>
</Job></Jobs></Configuration>
)");
    // Closing flushes the buffered bytes, so the window reads a complete file.
    config.close();

    auto window = ZorTest::openMainWindow();
    auto* tabs = window->findChild<Zor::Vyr::JobTabWidget*>(QStringLiteral("JobTabs"));
    ASSERT_EQ(tabs->count(), 1);
    ZorTest::showPageOf(*window, tabs);
    auto* job = qobject_cast<Zor::Vyr::JobWidget*>(tabs->widget(0));
    ASSERT_NE(job, nullptr);
    // The order matches the indexes of the job's pages, since the loop uses one counter for both.
    const char* names[] = {"job-settings", "job-search", "job-filename", "job-metadata"};
    for (int i = 0; i < 4; ++i)
    {
        job->setCurrentIndex(i);
        // Runs the event loop for a moment, so the page can be laid out and painted before its
        // picture is taken.
        QTest::qWait(50);
        EXPECT_TRUE(job->fieldPagesBuilt());
        if (i == 1)
        {
            // The group with the start time's date range.
            auto* row =
                job->widget(1)->findChild<Zor::Vyr::WidgetSearchCriteriaItem*>(QStringLiteral("StartTime"));
            ASSERT_NE(row, nullptr);
            auto* groups = job->widget(1)->findChild<Zor::Vyr::TabWidget*>();
            // The search page spreads its rows over tabs, so the tab that contains the row has to
            // be in front for the picture to show it.
            for (int g = 0; g < groups->count(); ++g)
                if (groups->widget(g)->isAncestorOf(row))
                    groups->setCurrentIndex(g);
            QTest::qWait(50);
        }
        EXPECT_TRUE(ZorTest::saveScreenshot(window.get(), QLatin1String(names[i])));
    }
}

} // namespace
