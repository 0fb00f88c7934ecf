// Connections and the threads that serve them. messenger_dispatch: 10,000 small tasks for 1,000
// objects (10 each) run by a MessengerPool of 4 messengers, which keeps each object's tasks in
// order and on one messenger at a time, against 4 std::threads taking the same tasks from one
// queue under a mutex and a condition variable.
#include <Zor/AutoPointer.h>
#include <Zor/Message.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessengerPool.h>
#include <Zor/Processor.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

constexpr int kObjects = 1000;
constexpr int kTasksPerObject = 10;
constexpr int kTasks = kObjects * kTasksPerObject;
constexpr uint32_t kWorkers = 4;
constexpr uint32_t kTaskId = 0x8001;

// Counts finished tasks; the sender waits until all of a round are done.
class Completion
{
public:
    void reset(int In_nExpected)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_nLeft = In_nExpected;
    }
    void done()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        if (--m_nLeft == 0)
            m_Changed.notify_all();
    }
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
    Counter(Zor::SyncObject* In_pOwner, Zor::MessengerPool* In_pPool, Completion* In_pCompletion)
        : SyncObject(Zor::RelationParam(In_pOwner, In_pOwner, In_pPool), "counter"),
          m_pCompletion(In_pCompletion)
    {
    }
    bool Process(Zor::Message* In_pMessage) override
    {
        if (In_pMessage->GetType() != kTaskId)
            return SyncObject::Process(In_pMessage);
        m_nSum += In_pMessage->GetExtraData();
        m_pCompletion->done();
        return true;
    }
    uint64_t m_nSum = 0;

private:
    Completion* m_pCompletion;
};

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
    struct Task
    {
        std::atomic<uint64_t>* pSum;
        uint32_t nValue;
    };

    ThreadPool(uint32_t In_nThreads, Completion* In_pCompletion) : m_pCompletion(In_pCompletion)
    {
        for (uint32_t index = 0; index < In_nThreads; ++index)
            m_Threads.emplace_back([this] { run(); });
    }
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
                if (m_Tasks.empty())
                    return;
                task = m_Tasks.front();
                m_Tasks.pop_front();
            }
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

void refMessengerDispatch(benchmark::State& state)
{
    Completion completion;
    // Each object's sum on a cache line of its own, as the pool's objects are separate allocations;
    // two threads may run tasks of one object at once here, so the sums are atomic.
    struct alignas(64) Sum
    {
        std::atomic<uint64_t> nValue{0};
    };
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

BENCHMARK(oursMessengerDispatch)
    ->Name("ours/messenger_dispatch")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(refMessengerDispatch)->Name("ref/messenger_dispatch")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_MAIN();
