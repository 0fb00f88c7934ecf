#pragma once

#include "LineIndex.h"

#include <QMutex>
#include <QString>
#include <QThread>

#include <cstdint>

namespace Zor::Vyr
{

// Indexes a log file in its own thread: counts its lines and records where every
// IndexEvery-th line begins. `finished` says the index is there (complete or interrupted).
class LineIndexUpdater : public QThread
{
public:
    // Indexes In_FileName with an entry every In_nIndexEvery lines, In_nReadBufferSize bytes
    // per read.
    LineIndexUpdater(const QString& In_FileName, uint64_t In_nIndexEvery, uint64_t In_nReadBufferSize,
                     QObject* In_pParent = nullptr);
    // Stops the indexing (bounded wait).
    ~LineIndexUpdater() override;

    // The indexed file.
    const QString& fileName() const { return m_fileName; }
    // The index once the thread has finished; empty before.
    LineIndex index() const;
    // True when the whole file was indexed (not interrupted, no read error).
    bool complete() const;
    // Stops the indexing at the next chunk and waits for the thread, at most In_nWaitMs;
    // true when it has ended.
    bool stop(int In_nWaitMs);

protected:
    void run() override;

private:
    const QString m_fileName;
    const uint64_t m_nIndexEvery;
    const uint64_t m_nReadBufferSize;
    mutable QMutex m_mutex;
    LineIndex m_index;
    bool m_complete = false;
};

} // namespace Zor::Vyr
