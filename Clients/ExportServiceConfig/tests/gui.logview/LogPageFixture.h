#pragma once

#include "GuiTestEnvironment.h"
#include "LanguageFixture.h"
#include "MainWindowFixture.h"
#include "WaitLimit.h"
#include "logview/LogEditor.h"
#include "logview/ParseList.h"
#include "window/FerrowConfigGUI.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace ZorTest
{

// Processes events until the condition holds; false after the limit.
inline bool waitUntil(const std::function<bool()>& In_Condition, int In_nLimitMs = s_nWaitLimitMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!In_Condition())
    {
        if (clock.elapsed() > In_nLimitMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// Output of a command-line tool that serves as the oracle (grep, sed).
inline QByteArray tool(const QString& In_Program, const QStringList& In_Arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(In_Program, In_Arguments);
    EXPECT_TRUE(process.waitForFinished(s_nWaitLimitMs)) << In_Program.toStdString();
    return process.readAllStandardOutput();
}

// The lines FIRST to LAST (counting from 1) as sed prints them, without the last line feed.
inline QString sedLines(const QString& In_File, quint64 In_nFirst, quint64 In_nLast)
{
    QByteArray out =
        tool(QStringLiteral("sed"),
             {QStringLiteral("-n"), QStringLiteral("%1,%2p").arg(In_nFirst).arg(In_nLast), In_File});
    if (out.endsWith('\n'))
        out.chop(1);
    return QString::fromUtf8(out);
}

// The main window over a data folder that holds the service's log and a language file, with
// its Logfile page shown.
class LogPage
{
public:
    // The log file the window shows.
    static QString logFile() { return GuiTestEnvironment::dataFolder() + QStringLiteral("/Zor.Ferrow.log"); }

    // Writes the log file whole.
    static void writeLog(const QByteArray& In_Content)
    {
        QDir().mkpath(GuiTestEnvironment::dataFolder());
        QFile file(logFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(In_Content), In_Content.size());
    }

    // In_nLines log lines, each naming its number, some of them errors.
    static QByteArray logLines(int In_nLines, int In_nFirst = 1)
    {
        QByteArray text;
        for (int line = In_nFirst; line < In_nFirst + In_nLines; ++line)
        {
            text += "2026-12-15 10:00:00.000 ";
            text += line % 42 == 0 ? "ERROR job: a: b failed in line " : "INFO line ";
            text += QByteArray::number(line) + ' ' + QByteArray(line % 29, '-') + '\n';
        }
        return text;
    }

    // Opens the window, with the shipped texts or a small language file of the page's texts; it
    // loads the log once its event loop runs.
    explicit LogPage(bool In_bShippedTexts = false)
    {
        QDir().mkpath(GuiTestEnvironment::dataFolder());
        if (In_bShippedTexts)
            LanguageFixture::installShipped();
        else
            writeSmallLanguageFile();
        window = ZorTest::openMainWindow(false);
        auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("MainTabs"));
        tabs->setCurrentIndex(4);
        page = tabs->widget(4);
        editor = window->findChild<Zor::Vyr::LogEditor*>(QStringLiteral("LogEditor"));
        results = window->findChild<Zor::Vyr::ParseList*>(QStringLiteral("ParseList"));
        search = window->findChild<QLineEdit*>(QStringLiteral("LogSearch"));
        searchButton = window->findChild<QPushButton*>(QStringLiteral("LogSearchButton"));
        reloadButton = window->findChild<QPushButton*>(QStringLiteral("ReloadLogFile"));
    }

    static void writeSmallLanguageFile()
    {
        QFile languages(GuiTestEnvironment::dataFolder() + QStringLiteral("/Languages.xml"));
        EXPECT_TRUE(languages.open(QIODevice::WriteOnly));
        languages.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Languages>
  <English hreflan="en_US" datepattern="MM/dd/yyyy" datetimepattern="MM/dd/yyyy hh:mm:ss AP" timepattern="hh:mm:ss AP">
    <labelFRWConfigurationApplicationName Value="Zor Ferrow Configuration"/>
    <labelFRWConfigurationLine Value="Line"/>
    <dialogHeadlineFRWConfigurationLogfile Value="Logfile"/>
    <buttonFRWConfigurationReloadLogFile Value="Reload"/>
    <buttonFRWConfigurationLogSearch Value="Search"/>
    <labelFRWConfigurationLogSearch Value="Search text"/>
  </English>
</Languages>
)");
    }

    // Waits until the log is loaded and indexed and no page is being read.
    bool waitShown() const
    {
        return waitUntil(
            [this] { return !editor->fileName().isEmpty() && !editor->indexing() && !editor->loading(); });
    }
    // The text of the line under the text cursor.
    QString cursorLine() const { return editor->textCursor().block().text(); }
    // The number (counting from 1) of the line under the text cursor.
    quint64 cursorLineNumber() const
    {
        return editor->pageFirstLine() + static_cast<quint64>(editor->textCursor().blockNumber());
    }

    std::unique_ptr<Zor::Vyr::FerrowConfigGUI> window;
    QWidget* page = nullptr;
    Zor::Vyr::LogEditor* editor = nullptr;
    Zor::Vyr::ParseList* results = nullptr;
    QLineEdit* search = nullptr;
    QPushButton* searchButton = nullptr;
    QPushButton* reloadButton = nullptr;
};

} // namespace ZorTest
