#include "logview/ParseList.h"

#include "logview/LogViewSettings.h"
#include "logview/MonospaceFont.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

namespace
{

// The wait for a search that is asked to stop: it stops at its next check.
constexpr int s_nParserStopWaitMs = 10000;

} // namespace

ParseList::ParseList(QWidget* parent) : QListWidget(parent), m_parser(this)
{
    // Every item is one line of the same font: no item needs measuring on its own.
    setUniformItemSizes(true);
    setFont(monospaceFont());
    setStyleSheet(
        QStringLiteral("QListWidget {font-size: 11px;}QListWidget::item:selected {background-color: "
                       "rgb(255, 255, 153);color: black;}"));
    connect(&m_parser, &LogParser::parseUpdate, this, &ParseList::parseUpdate);
    connect(&m_parser, &LogParser::parseFinished, this, &ParseList::parseFinish);
}

ParseList::~ParseList()
{
    m_parser.stop(s_nParserStopWaitMs);
}

void ParseList::clearResults()
{
    clear();
    m_pending.clear();
}

void ParseList::search(const QString& fileName, const QString& text)
{
    clearResults();
    m_generation = m_parser.search(fileName, text, LogViewSettings::parseDisplayCount());
}

void ParseList::parseUpdate(const LogSearchHits& resultList, quint64 linesRead, quint64 generation)
{
    Q_UNUSED(linesRead);
    if (generation != m_generation || resultList.isEmpty())
        return; // a search that a later one replaced
    const QString lineLabel = labelText(QStringLiteral("labelFRWConfigurationLine"));
    for (const LogSearchHit& hit : resultList)
        m_pending.append(QStringLiteral("%1 %2:%3").arg(lineLabel, QString::number(hit.line), hit.text));
    if (!m_flushQueued)
    {
        m_flushQueued = true;
        QMetaObject::invokeMethod(this, &ParseList::flushPending, Qt::QueuedConnection);
    }
}

void ParseList::flushPending()
{
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    // The items take the list's fixed-pitch font.
    addItems(m_pending);
    m_pending.clear();
}

void ParseList::parseFinish(quint64 generation, const QString& error)
{
    Q_UNUSED(error);
    if (generation != m_generation)
        return;
    flushPending();
    emit parseFinished();
}

} // namespace Zor::Vyr
