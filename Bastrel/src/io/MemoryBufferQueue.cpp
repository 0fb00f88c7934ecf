#include <Zor/MemoryBufferQueue.h>

#include <Zor/LockGuard.h>
#include <Zor/String.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

namespace Zor
{

struct MemoryBufferQueue::Block
{
    Block* next;
    unsigned int size;
    unsigned char* area() { return reinterpret_cast<unsigned char*>(this + 1); }
};

struct MemoryBufferQueue::Entry
{
    Block* block;
    int length;
    int continued;
    Entry* next;
    unsigned char* data() { return reinterpret_cast<unsigned char*>(this + 1); }
};

namespace
{
// Entries start on their own alignment, right after the data before them.
unsigned char* aligned(unsigned char* In_p)
{
    const uintptr_t mask = alignof(std::max_align_t) - 1;
    return reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(In_p) + mask) & ~mask);
}

using Clock = std::chrono::steady_clock;

uint32_t millisecondsLeft(Clock::time_point In_deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(In_deadline - Clock::now()).count();
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// Gives a recursive lock back for a wait and takes it again afterwards.
class Released
{
public:
    explicit Released(RecursiveLock& In_lock) : m_lock(In_lock) { m_lock.Unlock(); }
    ~Released() { m_lock.Lock(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

private:
    RecursiveLock& m_lock;
};
} // namespace

MemoryBufferQueue::MemoryBufferQueue(int In_nMaximumSize, int In_nBlockSize)
    : m_nMaximumSize(In_nMaximumSize),
      m_nBlockSize(In_nBlockSize > 0 ? static_cast<unsigned int>(In_nBlockSize) : 0), m_nAllocatedSize(0),
      m_pFirstBlock(nullptr), m_pLastBlock(nullptr), m_pReadEntry(nullptr), m_pWriteEntry(nullptr),
      m_bWriterWaiting(false), m_nWriterWait(DefaultWriterWait)
{
    // Every block must hold an entry header and at least one byte, or no push could ever end.
    if (In_nBlockSize <= 0 || m_nBlockSize < sizeof(Entry) + alignof(std::max_align_t))
        throw String::getFormatted("block size %d too small in MemoryBufferQueue(int,int)", In_nBlockSize);
    m_dataSignal.TryLock();
    m_spaceSignal.TryLock();
    open();
}

MemoryBufferQueue::~MemoryBufferQueue()
{
    // No reader may use a queue that is being destroyed, so there is nobody to wait for: what is
    // left unread goes with the queue, and a waiting writer or reader is woken.
    LockGuard guard(m_lock);
    freeBlocks();
    m_dataSignal.Unlock();
    m_spaceSignal.Unlock();
}

MemoryBufferQueue::Block* MemoryBufferQueue::newBlock()
{
    void* memory = std::calloc(1, sizeof(Block) + m_nBlockSize);
    if (!memory)
        throw std::bad_alloc();
    Block* block = static_cast<Block*>(memory);
    block->size = m_nBlockSize;
    return block;
}

unsigned char* MemoryBufferQueue::blockEnd(Block* In_pBlock) const
{
    return In_pBlock->area() + In_pBlock->size;
}

MemoryBufferQueue::Entry* MemoryBufferQueue::entryAt(Block* In_pBlock, unsigned char* In_pAt)
{
    Entry* entry = reinterpret_cast<Entry*>(In_pAt);
    entry->block = In_pBlock;
    entry->length = 0;
    entry->continued = 0;
    entry->next = nullptr;
    return entry;
}

void MemoryBufferQueue::open()
{
    LockGuard guard(m_lock);
    if (m_pFirstBlock)
        return;
    Block* block = newBlock();
    m_pFirstBlock = block;
    m_pLastBlock = block;
    m_nAllocatedSize = static_cast<int>(m_nBlockSize);
    m_pWriteEntry = entryAt(block, block->area());
    m_pReadEntry = nullptr;
    m_bWriterWaiting = false;
}

void MemoryBufferQueue::freeBlocks()
{
    for (Block* block = m_pFirstBlock; block;)
    {
        Block* next = block->next;
        std::free(block);
        block = next;
    }
    m_pFirstBlock = nullptr;
    m_pLastBlock = nullptr;
    m_pReadEntry = nullptr;
    m_pWriteEntry = nullptr;
    m_nAllocatedSize = 0;
}

bool MemoryBufferQueue::close()
{
    return close(10000);
}

bool MemoryBufferQueue::close(uint32_t In_nTimeout)
{
    const uint32_t attempts = In_nTimeout / 10 > 0 ? In_nTimeout / 10 : 1;
    for (uint32_t attempt = 0; attempt < attempts; ++attempt)
    {
        {
            LockGuard guard(m_lock);
            if (!m_pFirstBlock)
                return true;
            if (!m_pReadEntry)
            {
                freeBlocks();
                // A reader waiting for data wakes up and learns that the queue is closed.
                m_dataSignal.Unlock();
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Makes the write entry an empty one that can take data; false when no room came in time.
bool MemoryBufferQueue::startEntry()
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_nWriterWait);
    for (;;)
    {
        if (!m_pFirstBlock)
            return false;
        Entry* current = m_pWriteEntry;
        if (current->length == 0)
            return true;
        Block* block = current->block;
        unsigned char* after = aligned(current->data() + current->length);
        Entry* fresh = nullptr;
        if (after + sizeof(Entry) + 32 < blockEnd(block))
            fresh = entryAt(block, after);
        else if (block->next)
            fresh = entryAt(block->next, block->next->area());
        else if (m_nAllocatedSize < m_nMaximumSize)
        {
            Block* added = newBlock();
            m_pLastBlock->next = added;
            m_pLastBlock = added;
            m_nAllocatedSize += static_cast<int>(m_nBlockSize);
            fresh = entryAt(added, added->area());
        }
        if (fresh)
        {
            current->next = fresh;
            m_pWriteEntry = fresh;
            return true;
        }
        // Full: wait for the reader to give a block back, but never without limit.
        const uint32_t left = millisecondsLeft(deadline);
        if (left == 0)
        {
            m_bWriterWaiting = false;
            return false;
        }
        m_bWriterWaiting = true;
        Released released(m_lock);
        m_spaceSignal.Lock(left);
    }
}

bool MemoryBufferQueue::pushBuffer(const unsigned char* In_pData, int In_nLength)
{
    LockGuard guard(m_lock);
    if (!m_pFirstBlock)
        return false;
    int remaining = In_nLength > 0 ? In_nLength : 0;
    const unsigned char* data = In_pData;
    while (remaining > 0)
    {
        if (!startEntry())
            return false;
        Entry* entry = m_pWriteEntry;
        const long room = blockEnd(entry->block) - entry->data();
        if (room <= 0)
            return false;
        const int n = static_cast<int>(room < remaining ? room : remaining);
        std::memcpy(entry->data(), data, static_cast<size_t>(n));
        entry->length = n;
        data += n;
        remaining -= n;
        if (remaining > 0)
            entry->continued = 1;
        if (!m_pReadEntry)
        {
            m_pReadEntry = entry;
            m_dataSignal.Unlock();
        }
    }
    return true;
}

bool MemoryBufferQueue::getBuffer(const unsigned char*& Out_pData, int& Out_nLength, bool& Out_bContinued,
                                  unsigned long In_nTimeout)
{
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(In_nTimeout);
    LockGuard guard(m_lock);
    for (;;)
    {
        if (!m_pFirstBlock)
            return false;
        if (m_pReadEntry)
        {
            Out_pData = m_pReadEntry->data();
            Out_nLength = m_pReadEntry->length;
            Out_bContinued = m_pReadEntry->continued != 0;
            return true;
        }
        bool signalled;
        {
            Released released(m_lock);
            signalled = m_dataSignal.Lock(millisecondsLeft(deadline));
        }
        if (!signalled && !m_pReadEntry)
            return false;
    }
}

void MemoryBufferQueue::popBuffer()
{
    LockGuard guard(m_lock);
    Entry* entry = m_pReadEntry;
    if (!entry)
        return;
    Entry* next = entry->next;
    entry->length = 0;
    entry->next = nullptr;
    if (next && next->block != entry->block)
    {
        // The first block is read to its end: it goes to the tail for reuse.
        Block* finished = m_pFirstBlock;
        m_pFirstBlock = finished->next;
        finished->next = nullptr;
        m_pLastBlock->next = finished;
        m_pLastBlock = finished;
        if (m_bWriterWaiting)
        {
            m_bWriterWaiting = false;
            m_spaceSignal.Unlock();
        }
    }
    m_pReadEntry = next;
    if (!next)
    {
        // Empty: writing starts again at the front of the first block, so a writer waiting
        // for room in a queue of one block gets all of it back.
        m_pWriteEntry = entryAt(m_pFirstBlock, m_pFirstBlock->area());
        if (m_bWriterWaiting)
        {
            m_bWriterWaiting = false;
            m_spaceSignal.Unlock();
        }
    }
}

int MemoryBufferQueue::getSize()
{
    LockGuard guard(m_lock);
    return m_nAllocatedSize;
}

int MemoryBufferQueue::getFreeSize()
{
    LockGuard guard(m_lock);
    return m_nMaximumSize - m_nAllocatedSize;
}

bool MemoryBufferQueue::isOpened()
{
    LockGuard guard(m_lock);
    return m_nAllocatedSize > 0;
}

void MemoryBufferQueue::setWriterWait(uint32_t In_nMilliseconds)
{
    LockGuard guard(m_lock);
    m_nWriterWait = In_nMilliseconds;
}

bool StringBufferQueue::push(const char* In_pText)
{
    return push(In_pText, In_pText ? static_cast<int>(std::strlen(In_pText)) : 0);
}

} // namespace Zor
