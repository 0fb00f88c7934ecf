#include "LineIndexUpdater.h"

#include "LineIndexer.h"

#include <QFile>

#include <algorithm>
#include <vector>

#include <sys/stat.h>

namespace Zor::Vyr
{

namespace
{

// The wait for an indexer that is asked to stop: it stops after its current read.
constexpr int s_nStopWaitMs = 10000;

} // namespace

LineIndexUpdater::LineIndexUpdater(const QString& In_FileName, uint64_t In_nIndexEvery,
                                   uint64_t In_nReadBufferSize, QObject* In_pParent)
    : QThread(In_pParent), m_fileName(In_FileName), m_nIndexEvery(std::max<uint64_t>(1, In_nIndexEvery)),
      m_nReadBufferSize(std::clamp<uint64_t>(In_nReadBufferSize, 1, 64u << 20))
{
}

LineIndexUpdater::~LineIndexUpdater()
{
    stop(s_nStopWaitMs);
}

LineIndex LineIndexUpdater::index() const
{
    const QMutexLocker lock(&m_mutex);
    return m_index;
}

bool LineIndexUpdater::complete() const
{
    const QMutexLocker lock(&m_mutex);
    return m_complete;
}

bool LineIndexUpdater::stop(int In_nWaitMs)
{
    requestInterruption();
    return wait(QDeadlineTimer(In_nWaitMs));
}

void LineIndexUpdater::run()
{
    LineIndexer indexer(m_nIndexEvery);
    bool complete = false;
    uint64_t device = 0;
    uint64_t inode = 0;
    QFile file(m_fileName);
    if (file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
    {
        struct stat info
        {
        };
        if (::fstat(file.handle(), &info) == 0)
        {
            device = static_cast<uint64_t>(info.st_dev);
            inode = static_cast<uint64_t>(info.st_ino);
        }
        // Reads of at least 256 KiB: small reads cost a system call each and change nothing of
        // the index, which takes every entry in whatever read it lies.
        std::vector<char> buffer(std::max<uint64_t>(m_nReadBufferSize, 256u << 10));
        for (;;)
        {
            if (isInterruptionRequested())
                break;
            const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
            if (got < 0)
                break;
            if (got == 0)
            {
                complete = true;
                break;
            }
            indexer.feed(buffer.data(), static_cast<size_t>(got));
        }
    }
    LineIndex index = indexer.take();
    index.device = device;
    index.inode = inode;
    const QMutexLocker lock(&m_mutex);
    m_index = std::move(index);
    m_complete = complete;
}

} // namespace Zor::Vyr
