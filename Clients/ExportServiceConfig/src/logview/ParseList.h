#pragma once

#include "LogParser.h"

#include <QListWidget>

namespace Zor::Vyr
{

// The log search's result list: one item "Line N: text" per line that holds the search text,
// added batch by batch while its parser reads the file. Only the latest search's results show.
class ParseList : public QListWidget
{
    Q_OBJECT

public:
    explicit ParseList(QWidget* parent = nullptr);
    ~ParseList() override;

    // Empties the list and searches the file for the text (as typed), replacing a running
    // search.
    void search(const QString& fileName, const QString& text);
    // Empties the list, results on their way included (a running search goes on adding).
    void clearResults();
    // The search's parser.
    LogParser& parser() { return m_parser; }

signals:
    // The latest search has ended.
    void parseFinished();

public slots:
    void parseUpdate(const Zor::Vyr::LogSearchHits& resultList, quint64 linesRead, quint64 generation);
    void parseFinish(quint64 generation, const QString& error);

private:
    // Adds the results that arrived since the last time.
    void flushPending();

    LogParser m_parser;
    quint64 m_generation = 0;
    // Result texts not yet in the list: batches that arrive together go in as one.
    QStringList m_pending;
    bool m_flushQueued = false;
};

} // namespace Zor::Vyr
