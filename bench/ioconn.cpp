// Connections and the threads that serve them. messenger_dispatch: 10,000 small tasks for 1,000
// objects (10 each) run by a MessengerPool of 4 messengers, which keeps each object's tasks in
// order and on one messenger at a time, against 4 std::threads taking the same tasks from one
// queue under a mutex and a condition variable.
#include <Zor/AutoPointer.h>
#include <Zor/Message.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessengerPool.h>
#include <Zor/Processor.h>

#include <Zor/IOWaitThread.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RegistryData.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SocketAddress.h>
#include <Zor/TCPConnection.h>
#include <Zor/ThreadedNetConnectorBase.h>

#include <benchmark/benchmark.h>
#include <event2/event.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// Both dispatch benchmarks take their sizes from here, so a change keeps the two sides comparable.
// kTasks comes to 1000 * 10 = 10,000, which is the count Completion starts from and the number of
// items reported per iteration.
constexpr int kObjects = 1000;
constexpr int kTasksPerObject = 10;
constexpr int kTasks = kObjects * kTasksPerObject;
constexpr uint32_t kWorkers = 4;
constexpr uint32_t kTaskId = 0x8001;

// Counts finished tasks; the sender waits until all of a round are done.
class Completion
{
public:
    // Has to run before the round's first task is posted, because a worker may call done() at
    // once. Setting the count afterwards would overwrite those decrements and leave wait() to run
    // into its timeout.
    void reset(int In_nExpected)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_nLeft = In_nExpected;
    }
    // Called once per finished task from the worker threads. Only the call that brings the count
    // to zero notifies, so the first 9,999 of 10,000 tasks never wake the sender.
    void done()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (--m_nLeft == 0)
            m_Changed.notify_all();
    }
    // The predicate is tested before sleeping, so a round that finished early returns at once.
    // False means 60 seconds passed with tasks still outstanding.
    bool wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_nLeft == 0; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    int m_nLeft = 0;
};

// One object whose tasks the pool runs: adds the task's value to its sum.
class Counter : public Zor::SyncObject
{
public:
    // The completion is borrowed, not owned, and has to outlive the counter's last task.
    // oursMessengerDispatch declares it first, so it is destroyed last.
    Counter(Zor::SyncObject* In_pOwner, Zor::MessengerPool* In_pPool, Completion* In_pCompletion)
        : SyncObject(Zor::RelationParam(In_pOwner, In_pOwner, In_pPool), "counter"),
          m_pCompletion(In_pCompletion)
    {
    }
    bool Process(Zor::Message* In_pMessage) override
    {
        // Message types other than kTaskId belong to the base class and have to reach it.
        if (In_pMessage->GetType() != kTaskId)
            return SyncObject::Process(In_pMessage);
        // A plain addition without lock or atomic, which holds only while the pool runs one task
        // of this object at a time. The sender passes the round number as the value, so one
        // iteration adds 0 + 1 + ... + 9 = 45 to each counter.
        m_nSum += In_pMessage->GetExtraData();
        // Comes after the sum is updated, so once wait() returns true all additions of the round
        // have been made.
        m_pCompletion->done();
        return true;
    }
    uint64_t m_nSum = 0;

private:
    Completion* m_pCompletion;
};

// Pool, owner and counters are built once outside the timed loop. An iteration therefore measures
// posting 10,000 messages and waiting for the last one, not setup or teardown.
void oursMessengerDispatch(benchmark::State& state)
{
    Completion completion;
    Zor::AutoPointer<Zor::Processor<Zor::MessageQueue, Zor::Receiver>> root(
        new Zor::Processor<Zor::MessageQueue, Zor::Receiver>(Zor::RelationParam(), "bench"));
    root->Begin();
    Zor::AutoPointer<Zor::MessengerPool> pool(
        new Zor::MessengerPool(Zor::RelationParam(root.ptr()), "Dispatch", false,
                               &Zor::MessengerPool::StdMessengerCreate, Zor::Object()));
    pool->Begin();
    pool->setLimits(kWorkers, kWorkers, 0, 30000);
    std::vector<Zor::AutoPointer<Counter>> counters;
    for (int index = 0; index < kObjects; ++index)
    {
        counters.emplace_back(new Counter(root.ptr(), pool.ptr(), &completion));
        counters.back()->Begin();
    }
    for (auto _ : state)
    {
        completion.reset(kTasks);
        // The objects are the inner loop, so neighbouring tasks go to different objects: all 1,000
        // get value 0, then all get value 1. refMessengerDispatch posts in the same order.
        for (int round = 0; round < kTasksPerObject; ++round)
            for (const Zor::AutoPointer<Counter>& counter : counters)
                counter->SendToInputStream(new Zor::Message(kTaskId, counter.ptr(), nullptr, round), true);
        if (!completion.wait())
        {
            state.SkipWithError("tasks did not finish");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
    // Teardown runs from the dependents inwards. The counters were created with both root and pool
    // and go first; root is then told to exit and joined while the pool pointer is still held, and
    // root itself is dropped last. This also runs after a timed-out round, because the loop is
    // left with break.
    counters.clear();
    root->Exit(100, 60000);
    root->Join(60000);
    pool.clear();
    root->release();
    root.clear();
}

// The reference: a fixed set of threads over one task queue.
class ThreadPool
{
public:
    // The sum is only pointed to, so it has to stay in place and alive until the worker that took
    // the task has finished with it.
    struct Task
    {
        std::atomic<uint64_t>* pSum;
        uint32_t nValue;
    };

    // The threads start in the constructor body, when all members have been constructed, because
    // run() uses the mutex, the queue and the stop flag immediately.
    ThreadPool(uint32_t In_nThreads, Completion* In_pCompletion) : m_pCompletion(In_pCompletion)
    {
        for (uint32_t index = 0; index < In_nThreads; ++index)
            m_Threads.emplace_back([this] { run(); });
    }
    // The flag is set under the mutex so that a worker which has just tested its predicate cannot
    // go to sleep and miss the notification. All workers have to be woken, as each one must see
    // the flag before its join can return.
    ~ThreadPool()
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_bStop = true;
        }
        m_Changed.notify_all();
        for (std::thread& thread : m_Threads)
            thread.join();
    }
    // The lock is released before notifying, so the woken worker does not run straight into a
    // mutex still held here. One task needs one worker, hence notify_one.
    void post(const Task& In_Task)
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Tasks.push_back(In_Task);
        }
        m_Changed.notify_one();
    }

private:
    void run()
    {
        for (;;)
        {
            Task task;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Changed.wait(lock, [this] { return m_bStop || !m_Tasks.empty(); });
                // The wait ends on stop or on a waiting task, so an empty queue here means stop
                // was requested. Tasks still queued at that moment are run before the threads
                // leave.
                if (m_Tasks.empty())
                    return;
                task = m_Tasks.front();
                m_Tasks.pop_front();
            }
            // Runs outside the lock so that workers can add in parallel. Relaxed order is enough
            // for the addition itself; the mutex inside done() orders it before the return of the
            // sender's wait().
            task.pSum->fetch_add(task.nValue, std::memory_order_relaxed);
            m_pCompletion->done();
        }
    }

    Completion* m_pCompletion;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::deque<Task> m_Tasks;
    bool m_bStop = false;
    std::vector<std::thread> m_Threads;
};

// The declaration order matters: threads is destroyed first and joins its workers while sums and
// completion still exist. That also covers leaving the loop after a timeout, when workers may
// still be running tasks.
void refMessengerDispatch(benchmark::State& state)
{
    Completion completion;
    // Each object's sum on a cache line of its own, as the pool's objects are separate allocations;
    // two threads may run tasks of one object at once here, so the sums are atomic.
    struct alignas(64) Sum
    {
        std::atomic<uint64_t> nValue{0};
    };
    // Sized once and never grown, so the addresses placed in the tasks stay valid for the whole
    // run.
    std::vector<Sum> sums(kObjects);
    ThreadPool threads(kWorkers, &completion);
    for (auto _ : state)
    {
        completion.reset(kTasks);
        for (int round = 0; round < kTasksPerObject; ++round)
            for (Sum& sum : sums)
                threads.post({&sum.nValue, static_cast<uint32_t>(round)});
        if (!completion.wait())
        {
            state.SkipWithError("tasks did not finish");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTasks);
}

} // namespace

// The work is done on other threads while the benchmark's own thread mostly waits. Its CPU time
// would miss that work, so the wall clock is used for this and the other benchmarks here.
BENCHMARK(oursMessengerDispatch)
    ->Name("ours/messenger_dispatch")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(refMessengerDispatch)->Name("ref/messenger_dispatch")->Unit(benchmark::kMillisecond)->UseRealTime();
// ---- ioconn_echo and ioconn_wake ----
// ioconn_echo: 64-byte protocol-2 messages echoed over 100 loopback connections served by an
// I/O pool (4 wait threads) and a messenger pool (4 messengers), against one thread running an
// epoll loop over 100 plain sockets that sends and collects the same frames. Both talk to the
// same echo server, an epoll thread of this program.
// ioconn_wake: one frame arriving on one of 1,001 connections (1,000 idle) until the owner has
// the message, against a libevent loop over 1,001 sockets whose callback hands the bytes to the
// waiting thread.
namespace
{

using namespace Zor;

constexpr uint32_t kFrameBase = 0x7FF0;
// Has to match in three places: the registry entry that creates received messages, the type
// CountingOwner counts, and the id byte in frame64().
constexpr uint32_t kDataId = 0x8001;
constexpr int kEchoConnections = 100;
constexpr int kIdleConnections = 1000;
// A protocol-2 frame of 64 bytes: head, String value of 51 bytes, end.
const std::string& frame64()
{
    // Built on the first call and shared afterwards, so no iteration pays for making the frame.
    static const std::string frame = []
    {
        // A character list keeps the embedded zero bytes, which would end a C string literal
        // early. The id is stored relative to kFrameBase: 0x8001 - 0x7FF0 = 0x11, which fits the
        // single byte. The sizes add up as 11 bytes here + 51 + 2 = 64.
        std::string bytes = {'\xFE', '\x0E', '\0', '\0', static_cast<char>(kDataId - kFrameBase), 10, 0,
                             0,      0,      51,   0};
        bytes += std::string(51, 'x');
        bytes += "\xFF\xFD";
        return bytes;
    }();
    return frame;
}

// Returns a connected blocking socket that the caller has to close, or -1. A failed socket() needs
// no branch of its own, since connect() on -1 fails as well.
int connectTo(uint16_t In_nPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(In_nPort);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    // Without this, Nagle's algorithm could hold a small frame back until earlier data is
    // acknowledged, and the benchmark would measure that delay.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Both ends of each connection live in this process, so the wake benchmarks need about 2 * 1,001 =
// 2,002 descriptors for sockets alone. Only the soft limit is raised, and only when the hard limit
// allows 8192; otherwise it stays as it was.
void raiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 8192 && limit.rlim_max >= 8192)
    {
        limit.rlim_cur = 8192;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A loopback server on its own thread: echoes every byte (echo), or only accepts and keeps the
// sockets (hold), handing them to the benchmark.
class LoopbackServer
{
public:
    // The socket is already listening when the constructor returns, so clients may connect at
    // once; the kernel queues them until the thread accepts. The thread is started last because
    // run() needs the epoll set, listener and stop descriptor.
    explicit LoopbackServer(bool In_bEcho) : m_bEcho(In_bEcho)
    {
        // Non-blocking, because run() accepts until there is nothing left and must then get an
        // error instead of hanging.
        m_nListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(m_nListener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_nListener, 4096);
        // The address was bound with port 0, which lets the kernel pick a free port. The chosen
        // one has to be read back for port().
        getsockname(m_nListener, reinterpret_cast<sockaddr*>(&address), &length);
        m_nPort = ntohs(address.sin_port);
        m_nEpoll = epoll_create1(EPOLL_CLOEXEC);
        m_nStop = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        add(m_nListener);
        add(m_nStop);
        m_Thread = std::thread([this] { run(); });
    }
    // The eventfd write wakes the thread out of its endless epoll_wait. Descriptors are closed
    // only after the join, when nothing else uses them, and m_Accepted then needs no lock.
    ~LoopbackServer()
    {
        const uint64_t one = 1;
        (void)!::write(m_nStop, &one, sizeof one);
        m_Thread.join();
        for (int fd : m_Accepted)
            ::close(fd);
        ::close(m_nListener);
        ::close(m_nEpoll);
        ::close(m_nStop);
    }
    uint16_t port() const { return m_nPort; }
    // The accepted sockets once In_nCount have come (hold servers).
    std::vector<int> accepted(size_t In_nCount)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        // A timeout after 60 seconds still returns what has come so far, so the result can be
        // shorter than asked for. It is a copy of the numbers; the descriptors stay owned by the
        // server.
        m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_Accepted.size() >= In_nCount; });
        return m_Accepted;
    }

private:
    void add(int In_nFd)
    {
        epoll_event event{};
        // Level-triggered, so bytes left behind by one read are reported again by the next
        // epoll_wait.
        event.events = EPOLLIN;
        event.data.fd = In_nFd;
        epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, In_nFd, &event);
    }
    void run()
    {
        std::vector<epoll_event> events(256);
        std::vector<char> buffer(65536);
        for (;;)
        {
            // On an error such as an interrupted wait, count is -1, the inner loop does nothing
            // and the wait starts again.
            const int count = epoll_wait(m_nEpoll, events.data(), static_cast<int>(events.size()), -1);
            for (int index = 0; index < count; ++index)
            {
                const int fd = events[index].data.fd;
                if (fd == m_nStop)
                    return;
                if (fd == m_nListener)
                {
                    // Takes all pending connections until accept4 fails. On Linux the new sockets
                    // do not inherit the listener's non-blocking mode, so the echo write below
                    // waits for buffer space.
                    for (int client; (client = accept4(m_nListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
                    {
                        const int one = 1;
                        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                        // In hold mode the socket is stored but not watched, which leaves it
                        // entirely to the benchmark that gets it from accepted().
                        if (m_bEcho)
                            add(client);
                        std::lock_guard<std::mutex> guard(m_Mutex);
                        m_Accepted.push_back(client);
                        m_Changed.notify_all();
                    }
                    continue;
                }
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                if (got <= 0)
                {
                    // A closed peer stays readable and would be reported again and again, spinning
                    // the loop. The descriptor is only unwatched, not closed, because it is still
                    // in m_Accepted and the destructor closes it.
                    epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, fd, nullptr);
                    continue;
                }
                // A write may take only part of the bytes, so the rest is sent from the offset
                // reached.
                for (ssize_t sent = 0; sent < got;)
                {
                    const ssize_t put = ::write(fd, buffer.data() + sent, static_cast<size_t>(got - sent));
                    if (put <= 0)
                        break;
                    sent += put;
                }
            }
        }
    }

    bool m_bEcho;
    int m_nListener = -1;
    int m_nEpoll = -1;
    int m_nStop = -1;
    uint16_t m_nPort = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<int> m_Accepted;
};

// Counts the data messages that reach the owner.
class CountingOwner : public Processor<MessageQueue, Receiver>
{
public:
    CountingOwner() : Processor(RelationParam(), "owner") {}
    // Data messages are counted and end here. The connection message is counted too, but still
    // goes on to Receiver::Process like the remaining types.
    bool Process(Message* In_pMessage) override
    {
        if (In_pMessage->GetType() == kDataId)
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            ++m_nData;
            m_Changed.notify_all();
            return true;
        }
        if (In_pMessage->GetType() == ZOR_CONNECTION_ESTABLISHED)
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            ++m_nEstablished;
            m_Changed.notify_all();
        }
        return Receiver::Process(In_pMessage);
    }
    // In_nCount is a total since construction, not a number of new messages, so callers keep a
    // running sum. False means 60 seconds passed below that total.
    bool waitData(uint64_t In_nCount)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_nData >= In_nCount; });
    }
    bool waitEstablished(uint64_t In_nCount)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::seconds(120),
                                  [&] { return m_nEstablished >= In_nCount; });
    }
    uint64_t data()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_nData;
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    uint64_t m_nData = 0;
    uint64_t m_nEstablished = 0;
};

// Handed to the registry entry below as the factory for kDataId; the message starts without a
// value.
Message* makeData(SyncObject* In_pCreator)
{
    return new SingleObjectMsg(kDataId, 0, In_pCreator);
}

// The owner, its two pools and pooled connections to one port.
class PooledConnections
{
public:
    // Blocks until all connections have reported themselves established or 120 seconds have
    // passed. The outcome is kept in m_bReady, so callers have to check ready() before sending.
    PooledConnections(uint16_t In_nPort, int In_nCount, uint32_t In_nWaitThreads, uint32_t In_nMessengers)
        : m_Registry(new MessageRegistry()), m_Entry(kDataId, 0, makeData, m_Registry.ptr())
    {
        m_Owner = new CountingOwner();
        m_Owner->Begin();
        m_IOPool =
            new MessengerPool(RelationParam(m_Owner.ptr()), "IO", true, IOWaitThread::IOWaitCreate, Object());
        m_Messengers = new MessengerPool(RelationParam(m_Owner.ptr()), "Msg", false,
                                         MessengerPool::StdMessengerCreate, Object());
        m_IOPool->setLimits(In_nWaitThreads, 0, 0, 600000);
        m_Messengers->setLimits(In_nMessengers, 0, 0, 600000);
        // Both pools are begun before the first connection, which is given them through its
        // RelationParam.
        m_IOPool->Begin();
        m_Messengers->Begin();
        for (int index = 0; index < In_nCount; ++index)
        {
            auto* connection = new ThreadedNetConnectorBase(
                new ObjectsByteFormat(new TCPConnection()),
                new MessageProtocol2(m_Registry.ptr(), kFrameBase), nullptr, true,
                RelationParam(m_Owner.ptr(), m_Owner.ptr(), m_Messengers.ptr(), m_IOPool.ptr()), "conn", 0,
                12);
            m_Connections.emplace_back(connection);
            AutoPointer<ConnectionHelper> helper(new SocketAddress("127.0.0.1", In_nPort));
            connection->BeginWith(helper.ptr());
        }
        m_bReady = m_Owner->waitEstablished(static_cast<uint64_t>(In_nCount));
    }
    // All connections are asked to close before the first is waited for, so their shutdowns
    // overlap. They refer to the owner and both pools, and therefore go before these; the owner is
    // joined before the pools are dropped.
    ~PooledConnections()
    {
        for (auto& connection : m_Connections)
            connection->SyncClose();
        for (auto& connection : m_Connections)
            connection->WaitForExit(100, 30000);
        m_Connections.clear();
        m_Owner->Exit(100, 30000);
        m_Owner->Join(30000);
        m_IOPool.clear();
        m_Messengers.clear();
        m_Owner->release();
        m_Owner.clear();
    }
    bool ready() const { return m_bReady; }
    CountingOwner* owner() const { return m_Owner.ptr(); }
    ThreadedNetConnectorBase* at(size_t In_nIndex) const { return m_Connections[In_nIndex].ptr(); }
    size_t size() const { return m_Connections.size(); }

private:
    // Declared before m_Entry because members are initialised in this order and m_Entry's
    // constructor takes the registry pointer.
    AutoPointer<MessageRegistry> m_Registry;
    RegistryData m_Entry;
    AutoPointer<CountingOwner> m_Owner;
    AutoPointer<MessengerPool> m_IOPool;
    AutoPointer<MessengerPool> m_Messengers;
    std::vector<AutoPointer<ThreadedNetConnectorBase>> m_Connections;
    bool m_bReady = false;
};

// The server is declared first, so the connections are closed while it is still running. Early
// returns rely on the same order for their cleanup.
void oursIOConnEcho(benchmark::State& state)
{
    LoopbackServer server(true);
    PooledConnections connections(server.port(), kEchoConnections, 4, 4);
    if (!connections.ready())
    {
        state.SkipWithError("connections did not connect");
        return;
    }
    // The same 51 characters as in frame64(), so both sides carry the same text.
    const String text(std::string(51, 'x').c_str());
    uint64_t expected = 0;
    for (auto _ : state)
    {
        for (size_t index = 0; index < connections.size(); ++index)
            connections.at(index)->SyncSendToInputStream(new SingleObjectMsg(kDataId, text, nullptr, nullptr),
                                                         false);
        // waitData() takes a total, so the target grows by 100 with each iteration: 100, 200, 300.
        expected += connections.size();
        if (!connections.owner()->waitData(expected))
        {
            state.SkipWithError("echoes did not arrive");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kEchoConnections);
}

void refIOConnEcho(benchmark::State& state)
{
    LoopbackServer server(true);
    const std::string& frame = frame64();
    const int epoll = epoll_create1(EPOLL_CLOEXEC);
    std::vector<int> sockets;
    for (int index = 0; index < kEchoConnections; ++index)
    {
        const int fd = connectTo(server.port());
        sockets.push_back(fd);
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::vector<epoll_event> events(kEchoConnections);
    char buffer[4096];
    for (auto _ : state)
    {
        for (int fd : sockets)
            (void)!::write(fd, frame.data(), frame.size());
        // Progress is counted in bytes, since TCP may split or join frames: 64 * 100 = 6,400 must
        // come back per iteration.
        size_t left = frame.size() * sockets.size();
        while (left > 0)
        {
            const int count = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 60000);
            if (count <= 0)
            {
                state.SkipWithError("echoes did not arrive");
                break;
            }
            for (int index = 0; index < count; ++index)
            {
                const ssize_t got = ::read(events[index].data.fd, buffer, sizeof buffer);
                // The min keeps the unsigned count from wrapping below zero, which would keep the
                // loop waiting for bytes that never come.
                if (got > 0)
                    left -= std::min(left, static_cast<size_t>(got));
            }
        }
    }
    for (int fd : sockets)
        ::close(fd);
    ::close(epoll);
    state.SetItemsProcessed(state.iterations() * kEchoConnections);
}

// The frames are written from the server's end of one connection, so the timed path is arrival,
// decoding and delivery to the owner. One wait thread and one messenger serve all 1,001
// connections.
void oursIOConnWake(benchmark::State& state)
{
    raiseDescriptorLimit();
    LoopbackServer server(false);
    PooledConnections connections(server.port(), kIdleConnections + 1, 1, 1);
    const std::vector<int> accepted = server.accepted(kIdleConnections + 1);
    if (!connections.ready() || accepted.size() < static_cast<size_t>(kIdleConnections + 1))
    {
        state.SkipWithError("connections did not connect");
        return;
    }
    // Any accepted socket is the peer of one of the connections.
    const int active = accepted[accepted.size() / 2];
    const std::string& frame = frame64();
    // Starts from the owner's current total, as waitData() compares against the count since
    // construction.
    uint64_t expected = connections.owner()->data();
    for (auto _ : state)
    {
        (void)!::write(active, frame.data(), frame.size());
        if (!connections.owner()->waitData(++expected))
        {
            state.SkipWithError("the message did not arrive");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations());
}

// The libevent side: the callback reads the bytes and hands the count to the waiting thread.
struct WakeTarget
{
    std::mutex mutex;
    std::condition_variable changed;
    // Grows over the whole run and is never reset; the waiting side compares it with its own
    // running total.
    uint64_t bytes = 0;
};

// Runs on the event loop's thread, hence the lock around the shared count. A read that gives
// nothing or fails leaves the count alone.
void onReadable(evutil_socket_t In_nFd, short, void* In_pTarget)
{
    auto* target = static_cast<WakeTarget*>(In_pTarget);
    char buffer[4096];
    const ssize_t got = ::read(In_nFd, buffer, sizeof buffer);
    if (got <= 0)
        return;
    std::lock_guard<std::mutex> guard(target->mutex);
    target->bytes += static_cast<uint64_t>(got);
    target->changed.notify_all();
}

void refIOConnWake(benchmark::State& state)
{
    raiseDescriptorLimit();
    LoopbackServer server(false);
    std::vector<int> sockets;
    for (int index = 0; index < kIdleConnections + 1; ++index)
        sockets.push_back(connectTo(server.port()));
    const std::vector<int> accepted = server.accepted(kIdleConnections + 1);
    event_base* base = event_base_new();
    WakeTarget target;
    std::vector<event*> watched;
    for (int fd : sockets)
    {
        // EV_PERSIST keeps the event registered after it fires. Without it the active socket would
        // be noticed in the first iteration only.
        event* watch = event_new(base, fd, EV_READ | EV_PERSIST, onReadable, &target);
        event_add(watch, nullptr);
        watched.push_back(watch);
    }
    // Ends the loop from the benchmark's thread.
    int stop[2];
    (void)!pipe2(stop, O_CLOEXEC);
    // The break is requested from a callback, so it happens on the loop's own thread; libevent's
    // threading support is not enabled here. It needs to fire only once and so has no EV_PERSIST.
    event* stopper = event_new(
        base, stop[0], EV_READ,
        [](evutil_socket_t, short, void* In_pBase)
        { event_base_loopbreak(static_cast<event_base*>(In_pBase)); },
        base);
    event_add(stopper, nullptr);
    // Started after all events have been added, because the base is then used by this thread alone
    // until the join.
    std::thread loop([base] { event_base_dispatch(base); });
    // With 1,001 sockets this is index 500, so the active connection sits among the idle ones
    // rather than at either end.
    const int active = accepted[accepted.size() / 2];
    const std::string& frame = frame64();
    uint64_t expected = 0;
    for (auto _ : state)
    {
        (void)!::write(active, frame.data(), frame.size());
        expected += frame.size();
        std::unique_lock<std::mutex> lock(target.mutex);
        // Checks the total before sleeping, so bytes that arrived between the write and this lock
        // are not missed. The target grows by 64 per iteration: 64, 128, 192.
        if (!target.changed.wait_for(lock, std::chrono::seconds(60),
                                     [&] { return target.bytes >= expected; }))
        {
            state.SkipWithError("the bytes did not arrive");
            break;
        }
    }
    (void)!::write(stop[1], "x", 1);
    // The byte written to the pipe ends the loop. Events and base may be freed only after the
    // join, events before their base, and the sockets are closed once nothing watches them.
    loop.join();
    for (event* watch : watched)
        event_free(watch);
    event_free(stopper);
    event_base_free(base);
    ::close(stop[0]);
    ::close(stop[1]);
    for (int fd : sockets)
        ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

} // namespace

BENCHMARK(oursIOConnEcho)->Name("ours/ioconn_echo")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(refIOConnEcho)->Name("ref/ioconn_echo")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(oursIOConnWake)->Name("ours/ioconn_wake")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(refIOConnWake)->Name("ref/ioconn_wake")->Unit(benchmark::kMicrosecond)->UseRealTime();

// Defines main(), so it may appear only once in the program.
BENCHMARK_MAIN();
