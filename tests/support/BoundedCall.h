#pragma once

// Runs a call that may wait for ever on a FIFO (an open for reading waits for a writer, one for
// writing for a reader) on a thread of its own, within a failure bound. Past the bound the FIFOs
// named are opened and closed again, once and again, which ends such a wait, so the call returns
// and its thread is joined: nothing is forked (a forked copy of a test program whose other threads
// hold locks could hang in turn). The thread's rights may be dropped for the call alone
// (WithoutFileRights acts on the calling thread).

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ZorTest
{

struct CallEnd
{
    bool ended = false; // false: still waiting when the bound had passed
    int result = -1;    // what the call answered
    std::string output; // what it put into its text
};

// Calls the body on a thread of its own; its answer and its text come back in the end.
inline CallEnd callBounded(const std::function<int(std::string& Out_Text)>& In_Body,
                           std::chrono::milliseconds In_Bound, const std::vector<std::string>& In_Fifos)
{
    CallEnd end;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::thread call(
        [&]
        {
            std::string text;
            const int result = In_Body(text);
            const std::lock_guard<std::mutex> lock(mutex);
            end.result = result;
            end.output = text;
            done = true;
            changed.notify_all();
        });
    std::unique_lock<std::mutex> lock(mutex);
    end.ended = changed.wait_for(lock, In_Bound, [&] { return done; });
    // Released until the call has come back (it may wait on a FIFO once more after a release).
    while (!done)
    {
        lock.unlock();
        for (const std::string& fifo : In_Fifos)
        {
            const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        lock.lock();
        changed.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; });
    }
    lock.unlock();
    call.join();
    return end;
}

} // namespace ZorTest
