// The main window's service control and log viewer.

#include "window/FerrowConfigGUI.h"

#include "config/DataFolder.h"
#include "logview/LogEditor.h"
#include "logview/ParseList.h"
#include "service/ServicePanel.h"
#include "widgets/MessageTexts.h"
#include "widgets/TabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidgetItem>
#include <QTabWidget>

namespace Zor::Vyr
{

namespace
{

// Loading, searching and the text for a missing log all take the path from here, so they cannot
// end up naming different files.
QString logFilePath()
{
    return QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.Ferrow.log"));
}

} // namespace

void FerrowConfigGUI::onStartService()
{
    m_servicePanel->onStartService();
}

void FerrowConfigGUI::onStopService()
{
    m_servicePanel->onStopService();
}

void FerrowConfigGUI::onStatusService()
{
    m_servicePanel->onStatusService();
}

void FerrowConfigGUI::onReloadLogFile()
{
    // Found entries carry line numbers of the content that was searched, so the list is emptied
    // whenever the file is read anew.
    m_logEditor->loadFile(logFilePath());
    m_parseList->clearResults();
}

void FerrowConfigGUI::loadLogFileIfPresent()
{
    // A service that has not written yet: its log shows once it has.
    if (QFileInfo(logFilePath()).size() > 0)
        onReloadLogFile();
    else
        m_logEditor->loadFileWhenPresent(logFilePath());
}

void FerrowConfigGUI::translateLogView()
{
    m_logEditor->setAwaitingText(
        withArgument(labelText(QStringLiteral("messageFRWConfigurationNoLogFileYet")),
                     QDir::toNativeSeparators(logFilePath())));
}

// Blank input is dropped, but the search gets the text untrimmed, so spaces around a word count as
// part of it. The busy cursor stays until parseFinished reaches onResetMouseCursor.
void FerrowConfigGUI::onSearchLogFile()
{
    const QString text = m_logSearch->text();
    if (text.trimmed().isEmpty())
        return;
    m_mainTabs->widget(4)->setCursor(Qt::BusyCursor);
    m_parseList->search(logFilePath(), text);
}

void FerrowConfigGUI::onLogSearchResultSelected(QListWidgetItem* item)
{
    if (!item)
        return;
    // "Line 42: text": the number stands before the first ":".
    QString number = item->text().section(QLatin1Char(':'), 0, 0);
    number.remove(labelText(QStringLiteral("labelFRWConfigurationLine")));
    m_logEditor->goToLine(number.trimmed().toLongLong());
}

} // namespace Zor::Vyr
