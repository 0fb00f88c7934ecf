#pragma once

#include <Zor/RecursiveLock.h>
#include <Zor/Semaphore.h>

#include <cstdint>

namespace Zor
{

// A bounded byte queue between one writer thread and one reader thread. Data lives in blocks
// that are recycled instead of freed; a push larger than the room of a block is split into
// entries marked as continued.
class MemoryBufferQueue
{
public:
    // How long a writer waits for room before it gives up (milliseconds).
    static constexpr uint32_t DefaultWriterWait = 10000;

    // A queue of at most In_nMaximumSize bytes in blocks of In_nBlockSize bytes, open at once.
    // Throws a String when a block could not hold one entry with at least one byte of data.
    MemoryBufferQueue(int In_nMaximumSize, int In_nBlockSize);
    // Frees the blocks, unread data included.
    virtual ~MemoryBufferQueue();

    // Allocates the first block unless the queue is open.
    void open();
    // Frees every block once the reader has taken all data; false when it did not in about 10 s.
    bool close();
    // As close, waiting at most In_nTimeout milliseconds for the reader.
    bool close(uint32_t In_nTimeout);
    // Appends the bytes; waits for room while the queue is full, at most the writer wait. False
    // when the queue is closed or no room came in time (the bytes not yet queued are dropped).
    bool pushBuffer(const unsigned char* In_pData, int In_nLength);
    // The oldest entry without removing it; waits up to In_nTimeout ms; false on time-out or close.
    bool getBuffer(const unsigned char*& Out_pData, int& Out_nLength, bool& Out_bContinued,
                   unsigned long In_nTimeout);
    // Removes the oldest entry (after getBuffer answered true).
    void popBuffer();
    // Bytes allocated in blocks.
    int getSize();
    // Maximum size minus allocated size.
    int getFreeSize();
    // Whether the queue is open.
    bool isOpened();
    // Sets how long a writer waits for room (milliseconds).
    void setWriterWait(uint32_t In_nMilliseconds);

private:
    struct Block;
    struct Entry;

    MemoryBufferQueue(const MemoryBufferQueue&) = delete;
    MemoryBufferQueue& operator=(const MemoryBufferQueue&) = delete;

    Block* newBlock();
    Entry* entryAt(Block* In_pBlock, unsigned char* In_pAt);
    unsigned char* blockEnd(Block* In_pBlock) const;
    bool startEntry();
    void freeBlocks();

    int m_nMaximumSize;
    unsigned int m_nBlockSize;
    int m_nAllocatedSize;
    Block* m_pFirstBlock;
    Block* m_pLastBlock;
    Entry* m_pReadEntry;
    Entry* m_pWriteEntry;
    RecursiveLock m_lock;
    Semaphore m_dataSignal;
    bool m_bWriterWaiting;
    Semaphore m_spaceSignal;
    uint32_t m_nWriterWait;
};

// The buffer queue with text-flavoured names.
class StringBufferQueue : public MemoryBufferQueue
{
public:
    // A queue of at most In_nMaximumSize bytes in blocks of In_nBlockSize bytes.
    StringBufferQueue(int In_nMaximumSize, int In_nBlockSize)
        : MemoryBufferQueue(In_nMaximumSize, In_nBlockSize)
    {
    }
    // Pushes the text without its terminating zero.
    bool push(const char* In_pText);
    // Pushes the bytes.
    bool push(const char* In_pData, int In_nLength)
    {
        return pushBuffer(reinterpret_cast<const unsigned char*>(In_pData), In_nLength);
    }
    // The oldest entry; see getBuffer.
    bool get(const char*& Out_pData, int& Out_nLength, bool& Out_bContinued, unsigned long In_nTimeout)
    {
        const unsigned char* data = nullptr;
        const bool ok = getBuffer(data, Out_nLength, Out_bContinued, In_nTimeout);
        Out_pData = reinterpret_cast<const char*>(data);
        return ok;
    }
    // Removes the oldest entry.
    void pop() { popBuffer(); }
};

} // namespace Zor
