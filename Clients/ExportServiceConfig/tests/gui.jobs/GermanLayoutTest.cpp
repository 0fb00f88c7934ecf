// The window at its first size (1000 x 750) in either language: no page scrolls sideways and no
// button, check box or label is cut.

#include "GuiTestEnvironment.h"
#include "MainWindowFixture.h"
#include "WaitLimit.h"

#include "jobs/JobWidget.h"
#include "window/JobTabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// What of the page's visible texts does not fit: a sideways scroll bar, a text narrower than it
// needs, a text its page or a scroll area's view cuts at the side, wrapped lines cut at the foot.
QStringList cutTexts(QWidget* page)
{
    QStringList found;
    for (QScrollArea* area : page->findChildren<QScrollArea*>())
        if (area->isVisible() && area->horizontalScrollBar()->isVisible())
            found << QStringLiteral("a sideways scroll bar in ") + area->objectName();
    for (QWidget* widget : page->findChildren<QWidget*>())
    {
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(widget))
            text = label->text();
        if (!widget->isVisible() || text.isEmpty())
            continue;
        // Every ancestor clips its children at the sides.
        const int left = widget->mapTo(page, QPoint(0, 0)).x();
        int shownLeft = std::max(left, 0);
        int shownRight = std::min(left + widget->width(), page->width());
        for (QWidget* parent = widget->parentWidget(); parent && parent != page;
             parent = parent->parentWidget())
        {
            const int x = parent->mapTo(page, QPoint(0, 0)).x();
            shownLeft = std::max(shownLeft, x);
            shownRight = std::min(shownRight, x + parent->width());
        }
        const auto* label = qobject_cast<QLabel*>(widget);
        const bool wraps = widget->hasHeightForWidth() || (label && label->wordWrap());
        const int needed = wraps ? widget->minimumSizeHint().width() : widget->sizeHint().width();
        if (widget->width() < needed || shownRight - shownLeft < widget->width())
            found << QStringLiteral("\"%1\": %2 of %3 px shown, %4 needed")
                         .arg(text)
                         .arg(std::max(0, shownRight - shownLeft))
                         .arg(widget->width())
                         .arg(needed);
        else if (wraps && widget->height() < widget->heightForWidth(widget->width()))
            found << QStringLiteral("\"%1\": lines cut").arg(text);
    }
    return found;
}

// Unfolds the page's folded sections and waits until they stand open.
void unfoldSections(QWidget* page)
{
    for (QToolButton* toggle : page->findChildren<QToolButton*>(QStringLiteral("ToggleButton")))
        if (!toggle->isChecked())
            toggle->click();
    for (auto* unfolding : page->findChildren<QParallelAnimationGroup*>())
        ASSERT_TRUE(QTest::qWaitFor([unfolding] { return unfolding->state() == QAbstractAnimation::Stopped; },
                                    ZorTest::s_nWaitLimitMs));
}

void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

TEST(GermanLayout, EveryPageFitsTheFirstWindowSizeInEitherLanguage)
{
    QDir().mkpath(ZorTest::GuiTestEnvironment::dataFolder());
    QFile config(QDir(ZorTest::GuiTestEnvironment::dataFolder()).absoluteFilePath("Config.xml"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    // A job that shows every control of its settings page: dated sub-folders, a recurring
    // schedule, MP4 with audio, one CSV file and a retention period.
    config.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration><ExportOptions/><Connection Server="rec.example"/><Jobs>
<Job JobID="5d1e7c2a-3b4f-4a6e-9c8d-0e1f2a3b4c5d" JobName="Sales calls" Status="Activate">
<ExportOptions ExportPath="/srv/export/sales" CsvFileName="/srv/export/sales/calls.csv" SubDirectory="IYMDH"
  ScheduleOccur="Every" ScheduleEver="Minutes_15" ScheduleStart="1797163200000" ExportItem="WaveAndMetadata"
  MetadataFormat="CsvSingleFile" ExportFormat="MP4" Compression="H264" DeleteRecordings="After"
  DeleteRecordingsItem="0;1;0;0;0"/>
</Job></Jobs></Configuration>
)");
    config.close();
    auto window = ZorTest::openMainWindow();
    auto* language = window->findChild<QComboBox*>(QStringLiteral("Language"));
    auto* mainTabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
    auto* jobTabs = window->findChild<Zor::Vyr::JobTabWidget*>(QStringLiteral("JobTabs"));
    ASSERT_EQ(jobTabs->count(), 1);
    auto* job = qobject_cast<Zor::Vyr::JobWidget*>(jobTabs->widget(0));
    ASSERT_NE(job, nullptr);
    for (const char* code : {"en_US", "de_DE"})
    {
        language->setCurrentIndex(language->findText(Zor::Vyr::labelText(QLatin1String(code))));
        ASSERT_EQ(Zor::Vyr::currentLanguage(), QLatin1String(code));
        for (int i = 0; i < mainTabs->count(); ++i)
        {
            mainTabs->setCurrentIndex(i);
            unfoldSections(mainTabs->widget(i));
            settle();
            EXPECT_EQ(window->size(), QSize(1000, 750)) << code << " " << i;
            EXPECT_EQ(cutTexts(mainTabs->widget(i)).join(QStringLiteral("; ")).toStdString(), "")
                << code << ", page " << mainTabs->tabText(i).toStdString();
        }
        ZorTest::showPageOf(*window, jobTabs);
        for (int i = 0; i < job->count(); ++i)
        {
            if (!job->isTabEnabled(i))
                continue;
            job->setCurrentIndex(i);
            settle();
            EXPECT_EQ(cutTexts(job->widget(i)).join(QStringLiteral("; ")).toStdString(), "")
                << code << ", job page " << job->tabText(i).toStdString();
        }
    }
}

} // namespace
