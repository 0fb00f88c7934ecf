/*
 * Runs the connection watchdog through scripted scenarios on a clock that moves only when a step
 * says so. Each scenario is a list of steps with their expected outcome, played in order against
 * one VirtualHandler, which stores its delayed message in fields, and one FakeConnector, which
 * records what is sent and closed. A third recorder, Lines, collects the log text. After each step
 * the answer, the messages sent, the closes, the pending timer and the log are compared, so a
 * wrong step shows up where it happens. The last test leaves the virtual clock and compares the
 * handler's own clock with the system's.
 */
#include <Zor/LogModule.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/ThreadedNetConnectorBase.h>
#include <Zor/WatchDogHandler.h>

#include "SlowSinkReport.h"
#include "UseCountOracle.h"

#include <gtest/gtest.h>

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

namespace Zor
{
namespace
{

constexpr uint32_t PingId = 0x7001;
constexpr uint32_t AnswerId = 0x7002;
// A start far from 0 makes an unset time recognisable in the logged ages. A peer that never sent
// anything is reported as "last: 101500" at 1500 ms, the whole clock reading, whereas a real age
// stays small, such as 1401.
constexpr uint64_t Start = 100000;

// A connector that only records: what it is asked to send to the peer and how often its stream
// is closed. It is never begun.
class FakeConnector : public ThreadedNetConnectorBase
{
public:
    FakeConnector() : ThreadedNetConnectorBase(false, RelationParam(), "fake", 0, 12) {}

    // Type and creator are copied out while hold keeps the message alive; it lets go on return, so
    // the connector stores no message.
    bool SendToInputStream(Message* In_pMessage, bool) override
    {
        AutoPointer<Message> hold(In_pMessage);
        m_Sent.push_back(In_pMessage->GetType());
        m_Creators.push_back(In_pMessage->GetCreator());
        return true;
    }
    void CloseInputStream() override { ++m_nCloses; }

    std::vector<uint32_t> m_Sent;
    std::vector<SyncObject*> m_Creators;
    int m_nCloses = 0;
};

// The handler on a virtual clock; its one delayed message is kept here instead of in a timer.
class VirtualHandler : public WatchDogHandler
{
public:
    // These are the times the scenarios count with: a ping after 1000 ms without a restart of the
    // timer, then 500 ms of waiting for the answer.
    VirtualHandler() : WatchDogHandler(PingId, AnswerId, 1000, 500) {}

    uint64_t m_nNow = Start;
    // 0 means that no message is pending.
    uint32_t m_nTimerId = 0;
    uint64_t m_nTimerDue = 0;

protected:
    uint64_t now() const override { return m_nNow; }
    // There is a single slot, so arming again replaces the pending message. A ping received at 300
    // moves the send timer from 1000 to 1300 in this way.
    void delayMessage(uint32_t In_nId, uint32_t In_nMs) override
    {
        m_nTimerId = In_nId;
        m_nTimerDue = m_nNow + In_nMs;
    }
    // Only the type is kept; the Pass step builds a new message from it when the time comes.
    void delayMessage(const AutoPointer<Message>& In_pMessage, uint32_t In_nMs) override
    {
        delayMessage(In_pMessage->GetType(), In_nMs);
    }
};

// Keeps the connector's lines about the connection.
class Lines : public LogModule
{
public:
    // The lowest threshold lets the connection lines through whatever their severity.
    Lines() { m_nThreshold = LOG_TRACE; }
    // Unregistering here, before the mutex and the vector are destroyed, keeps a late log line
    // from reaching members that are gone.
    ~Lines() override { unregisterSink(); }
    void Output(LogEntryType, LogSeverity, const char*, int) override
    {
        if (ZorTest::isSlowSinkReport())
            return;
        std::lock_guard<std::mutex> guard(m_Mutex);
        // The length is taken from the offset and the text length, so the copy does not depend on
        // a terminating NUL.
        std::string line(s_pBuffer, static_cast<size_t>(s_Offset + s_StrLen));
        // Steps without an expected text demand an empty list, so unrelated lines must be dropped
        // here.
        if (line.find("Connection ") != std::string::npos)
            m_Lines.push_back(line);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::vector<std::string> lines;
        // The swap empties the store under the lock, so each step sees just the lines logged since
        // the previous call.
        lines.swap(m_Lines);
        return lines;
    }

private:
    std::mutex m_Mutex;
    std::vector<std::string> m_Lines;
};

enum Op
{
    Activate,
    Deactivate,
    // Lets time pass; the delayed message is delivered to the handler when it falls due.
    Pass,
    // A message from the peer (or the application) reaches the owner.
    Receive
};

struct Step
{
    Op op;
    // Milliseconds for Pass, the message type for Receive; the other two operations ignore it.
    uint32_t arg;
    // What Process answered (for Pass: the delivered timer's answer, false when none fell due).
    bool result;
    // The types sent during this step alone, in order.
    std::vector<uint32_t> sent;
    int closes;
    // The delayed message pending afterwards (0: none) and when it falls due, from the start.
    uint32_t timer;
    // Counted from Start, and 0 when no message is pending.
    uint64_t due;
    // A text the step logs ("" for none).
    const char* log;
};

struct Scenario
{
    const char* name;
    // The steps share one handler and one clock, so inserting or changing a step shifts the times
    // expected in those after it.
    std::vector<Step> steps;
};

// Send is pending until the next ping is due, Wait between a ping and the peer's answer.
const uint32_t Send = ZOR_SERVICE_TICK;
const uint32_t Wait = ZOR_WATCHDOG_WAIT;

// In the traffic scenario a fifth of the timeout is 500 / 5 = 100 ms, and more than that must have
// passed since the last answer. The ping is answered at 10; traffic at 60 and at 110, exactly 100
// ms later, gets nothing; at 111 it is answered and the send timer moves to 1111. The final log at
// 1611 follows from this: last is 1611 - 210 = 1401, other is 1611 - 111 = 1500, and total 5
// counts the messages from 0x8001 up, without the ping or 0x7FFF.
const Scenario Scenarios[] = {
    {"a silent peer is pinged after the interval and closed after the timeout",
     {{Activate, 0, false, {}, 0, Send, 1000, ""},
      {Pass, 999, false, {}, 0, Send, 1000, ""},
      {Pass, 1, true, {PingId}, 0, Wait, 1500, ""},
      {Pass, 499, false, {}, 0, Wait, 1500, ""},
      {Pass,
       1,
       true,
       {},
       1,
       0,
       0,
       "Connection timed out, 500 (last: 101500, other: 101500 count: 0, total: 0)"}}},
    {"a ping from the peer is answered at once and restarts the send timer",
     {{Activate, 0, false, {}, 0, Send, 1000, ""},
      {Pass, 300, false, {}, 0, Send, 1000, ""},
      {Receive, PingId, true, {AnswerId}, 0, Send, 1300, ""},
      {Pass, 999, false, {}, 0, Send, 1300, ""},
      {Pass, 1, true, {PingId}, 0, Wait, 1800, ""}}},
    {"the peer's answer cancels the wait timer",
     {{Activate, 0, false, {}, 0, Send, 1000, ""},
      {Pass, 1000, true, {PingId}, 0, Wait, 1500, ""},
      {Pass, 200, false, {}, 0, Wait, 1500, ""},
      {Receive, AnswerId, true, {}, 0, Send, 2200, ""},
      {Pass, 800, false, {}, 0, Send, 2200, ""}}},
    {"traffic is answered only after a first answer, then at most once per fifth of the timeout",
     {{Activate, 0, false, {}, 0, Send, 1000, ""},
      {Pass, 10, false, {}, 0, Send, 1000, ""},
      {Receive, 0x8001, false, {}, 0, Send, 1000, ""},
      {Receive, PingId, true, {AnswerId}, 0, Send, 1010, ""},
      {Pass, 50, false, {}, 0, Send, 1010, ""},
      {Receive, 0x8001, false, {}, 0, Send, 1010, ""},
      {Pass, 50, false, {}, 0, Send, 1010, ""},
      {Receive, 0x8001, false, {}, 0, Send, 1010, ""},
      {Pass, 1, false, {}, 0, Send, 1010, ""},
      {Receive, 0x8002, false, {AnswerId}, 0, Send, 1111, ""},
      {Pass, 99, false, {}, 0, Send, 1111, ""},
      {Receive, 0x8003, false, {}, 0, Send, 1111, ""},
      // Not the handler's and below the application range: neither answered nor counted.
      {Receive, 0x7FFF, false, {}, 0, Send, 1111, ""},
      {Pass, 901, true, {PingId}, 0, Wait, 1611, ""},
      {Pass,
       500,
       true,
       {},
       1,
       0,
       0,
       "Connection timed out, 500 (last: 1401, other: 1500 count: 0, total: 5)"}}},
    {"an inactive handler takes its messages but sends, arms and closes nothing",
     {{Receive, Send, true, {}, 0, 0, 0, ""},
      {Receive, Wait, true, {}, 0, 0, 0, ""},
      {Receive, PingId, true, {}, 0, 0, 0, ""},
      {Receive, AnswerId, true, {}, 0, 0, 0, ""},
      {Receive, 0x8001, false, {}, 0, 0, 0, ""}}},
    {"a wait timer that comes after deactivation closes and logs nothing",
     {{Activate, 0, false, {}, 0, Send, 1000, ""},
      {Pass, 1000, true, {PingId}, 0, Wait, 1500, ""},
      {Deactivate,
       0,
       false,
       {},
       0,
       Wait,
       1500,
       "Connection closed, 0 (last: 101000, other: 101000 count: 0, total: 0)"},
      {Pass, 500, true, {}, 0, 0, 0, ""},
      {Receive, PingId, true, {}, 0, 0, 0, ""}}},
};

class WatchDogHandlerTest : public Testing::LeakCheckedTest
{
protected:
    // The log object is requested first, so that whatever this call creates already exists when
    // the base class does its own set-up.
    void SetUp() override
    {
        LogObject::getLogObject("SyncObject");
        LeakCheckedTest::SetUp();
    }
};

TEST_F(WatchDogHandlerTest, ScenariosOnAVirtualClock)
{
    for (const Scenario& scenario : Scenarios)
    {
        SCOPED_TRACE(scenario.name);
        Lines lines;
        FakeConnector* connector = new FakeConnector();
        AutoPointer<FakeConnector> held(connector);
        AutoPointer<Message> owner;
        {
            // The inner scope destroys the handler before the connector it was activated with is
            // taken down.
            VirtualHandler handler;
            for (size_t index = 0; index < scenario.steps.size(); ++index)
            {
                const Step& step = scenario.steps[index];
                SCOPED_TRACE("step " + std::to_string(index));
                // The records are emptied before each step, because the expectations are per step
                // and not running totals.
                connector->m_Sent.clear();
                connector->m_nCloses = 0;
                bool result = false;
                switch (step.op)
                {
                case Activate:
                    handler.activateConnection(connector, connector);
                    break;
                case Deactivate:
                    handler.deactivateConnection();
                    break;
                case Receive:
                {
                    // The message carries no creator or receiver, and the clock stands still while
                    // it is processed.
                    AutoPointer<Message> message(new Message(step.arg, nullptr, nullptr));
                    result = handler.Process(message.ptr());
                    break;
                }
                case Pass:
                {
                    const uint64_t target = handler.m_nNow + step.arg;
                    // A loop, because a delivered timer may arm another that also falls within the
                    // same span.
                    while (handler.m_nTimerId != 0 && handler.m_nTimerDue <= target)
                    {
                        // The clock stops at the due time, not at the target, so that anything the
                        // handler arms now is counted from the moment the timer fired.
                        handler.m_nNow = handler.m_nTimerDue;
                        AutoPointer<Message> fired(new Message(handler.m_nTimerId, connector, connector));
                        // The slot is cleared before Process runs; clearing it afterwards would
                        // wipe out the timer that Process has just armed, such as Wait after a
                        // ping.
                        handler.m_nTimerId = 0;
                        handler.m_nTimerDue = 0;
                        result = handler.Process(fired.ptr());
                    }
                    handler.m_nNow = target;
                    break;
                }
                }
                EXPECT_EQ(result, step.result);
                EXPECT_EQ(connector->m_Sent, step.sent);
                for (SyncObject* creator : connector->m_Creators)
                    EXPECT_EQ(creator, connector) << "the owner creates what the handler sends";
                connector->m_Creators.clear();
                EXPECT_EQ(connector->m_nCloses, step.closes);
                EXPECT_EQ(handler.m_nTimerId, step.timer);
                // With no timer pending the due field is 0, and subtracting Start from it would
                // wrap around.
                EXPECT_EQ(handler.m_nTimerId ? handler.m_nTimerDue - Start : 0, step.due);
                const std::vector<std::string> logged = lines.take();
                if (*step.log)
                {
                    // Asserted, since the next lines read the first entry.
                    ASSERT_EQ(logged.size(), 1u);
                    EXPECT_NE(logged[0].find(step.log), std::string::npos) << logged[0];
                    EXPECT_NE(logged[0].find("fake"), std::string::npos) << "logged through the connector";
                }
                else
                    EXPECT_TRUE(logged.empty()) << logged.front();
            }
        }
        // Never begun: Done drops the timer item that holds the connector, then the tree's
        // reference is the last one.
        connector->Done();
        held.clear();
        connector->release();
    }
}

TEST(WatchDogHandlerDefaults, TheLibrarysTimesAndTheRealClock)
{
    EXPECT_EQ(WatchDogHandler::s_WDogSend, 1000);
    EXPECT_EQ(WatchDogHandler::s_WDogWait, 500);
    // Milliseconds: the precise counter's 100 ns units divided by 10000.
    struct Clock : WatchDogHandler
    {
        // A derived class can reach now(), which callers outside cannot be assumed to do.
        Clock() : WatchDogHandler(1, 2, 1000, 500) {}
        uint64_t read() const { return now(); }
    } clock;
    auto rawMs = []
    {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC_RAW, &now);
        // Whole milliseconds, with the rest cut off: 12 s and 345678901 ns give 12345.
        return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
    };
    const uint64_t before = rawMs();
    const uint64_t reading = clock.read();
    const uint64_t after = rawMs();
    // The reading must lie between the two samples. One millisecond of slack on either side covers
    // the two clocks rounding differently, and adding it instead of subtracting avoids unsigned
    // wrap-around.
    EXPECT_GE(reading + 1, before);
    EXPECT_LE(reading, after + 1);
    EXPECT_FALSE(clock.isActive());
}

} // namespace
} // namespace Zor
