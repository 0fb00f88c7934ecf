#pragma once

// A peer of tests/peers/net/frame_peer.py and an owner object that records what its threaded
// connections report, for the I/O-wait and connection tests.

#include "PeerProcess.h"
#include "TlsMaterial.h"
#include "WaitUntil.h"

#include <Zor/Int32.h>
#include <Zor/Message.h>
#include <Zor/MessageIds.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageQueue.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>
#include <Zor/RegistryData.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SyncObject.h>
#include <Zor/TCPConnection.h>
#include <Zor/TimerService.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Zor::Testing
{

// Message ids on the wire: protocol 2 carries the id as one byte above the base.
constexpr uint32_t FrameBase = 0x7FF0;
constexpr uint32_t PingId = 0x7FF1;
constexpr uint32_t AnswerId = 0x7FF2;
constexpr uint32_t DataId = 0x8001;

// The peer of frame_peer.py in a mode ("echo", "silent", "close N", "stop N", "slow N"); with
// In_bTls it speaks TLS with the test certificates. Its port is 0 when it did not start.
class FramePeer
{
public:
    FramePeer(const std::string& In_sMode, const std::string& In_sCount = std::string(), bool In_bTls = false)
        : m_Process(arguments(In_sMode, In_sCount, In_bTls))
    {
        if (m_Process.started())
        {
            const std::string line = m_Process.firstLine();
            m_nPort = line.empty() ? 0 : static_cast<uint16_t>(std::stoi(line));
        }
    }
    uint16_t port() const { return m_nPort; }

private:
    static std::vector<std::string> arguments(const std::string& In_sMode, const std::string& In_sCount,
                                              bool In_bTls)
    {
        std::vector<std::string> argv{ZorTest::systemPython(),
                                      std::string(ZOR_SOURCE_DIR) + "/tests/peers/net/frame_peer.py",
                                      In_sMode};
        if (!In_sCount.empty())
            argv.push_back(In_sCount);
        for (const char* arg :
             {"--protocol", "2", "--base", "0x7FF0", "--ping", "0x7FF1", "--answer", "0x7FF2"})
            argv.push_back(arg);
        if (In_bTls)
        {
            argv.push_back("--cert");
            argv.push_back(TlsMaterial::get().file("server.pem"));
            argv.push_back("--key");
            argv.push_back(TlsMaterial::get().file("server.key"));
        }
        return argv;
    }
    PeerProcess m_Process;
    uint16_t m_nPort = 0;
};

// A loopback port on which nothing listens (bound once, then closed).
inline uint16_t closedPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// The message registry of the tests' protocol: data messages carry one value, ping and answer none.
class FrameRegistry
{
public:
    FrameRegistry() : m_Registry(new MessageRegistry())
    {
        m_Entries.push_back(std::make_unique<RegistryData>(DataId, 0, makeData, m_Registry.ptr()));
        m_Entries.push_back(std::make_unique<RegistryData>(PingId, 0, makePing, m_Registry.ptr()));
        m_Entries.push_back(std::make_unique<RegistryData>(AnswerId, 0, makeAnswer, m_Registry.ptr()));
    }
    ~FrameRegistry()
    {
        m_Entries.clear();
        m_Registry.clear();
    }
    // A new protocol 2 with the object byte format below it (nothing attached yet).
    MessageProtocol2* protocol()
    {
        auto* protocol = new MessageProtocol2(m_Registry.ptr(), FrameBase);
        return protocol;
    }
    // The stream a threaded connection reads: the object byte format over a new TCP connection.
    static ByteStream* tcpStream() { return new ObjectsByteFormat(new TCPConnection()); }

private:
    static Message* makeData(SyncObject* In_pCreator) { return new SingleObjectMsg(DataId, 0, In_pCreator); }
    static Message* makePing(SyncObject* In_pCreator) { return new Message(PingId, 0u, In_pCreator); }
    static Message* makeAnswer(SyncObject* In_pCreator) { return new Message(AnswerId, 0u, In_pCreator); }

    AutoPointer<MessageRegistry> m_Registry;
    std::vector<std::unique_ptr<RegistryData>> m_Entries;
};

// A data message carrying the number.
inline Message* dataMessage(int In_nValue)
{
    return new SingleObjectMsg(DataId, Int32(In_nValue), nullptr, nullptr);
}

// The number a data message carries, -1 for another message.
inline int dataValue(Message* In_pMessage)
{
    if (!In_pMessage || In_pMessage->GetType() != DataId)
        return -1;
    const String text = static_cast<SingleObjectMsg*>(In_pMessage)->GetValue().toString();
    return text.isEmpty() ? -1 : std::atoi(text.c_str());
}

// One report or message the owner received.
struct Report
{
    uint32_t id;
    uint32_t extra;
    SyncObject* creator;
    int value;
    std::chrono::steady_clock::time_point at;
};

// The owner of the connections under test: records their reports and the messages they pass on,
// and provides the timer service of the tree.
class ConnectionOwner : public Processor<MessageQueue, Receiver>
{
public:
    explicit ConnectionOwner(const char* In_pName = "owner") : Processor(RelationParam(), In_pName) {}

    TimerService* GetTimer() override { return m_pTimer.ptr(); }

    // Starts the owner and its timer service.
    bool start()
    {
        if (!Begin())
            return false;
        m_pTimer = new TimerService(RelationParam(this), "Timer");
        return m_pTimer->Begin();
    }

    bool Process(Message* In_pMessage) override
    {
        const uint32_t id = In_pMessage->GetType();
        const bool reported = id == ZOR_CONNECTION_ESTABLISHED || id == ZOR_CONNECTION_FAILED ||
                              id == ZOR_CONNECTION_SHUTDOWN || id >= PingId;
        if (reported)
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Reports.push_back({id, In_pMessage->GetExtraData(), In_pMessage->GetCreator(),
                                 dataValue(In_pMessage), std::chrono::steady_clock::now()});
            ++m_Counts[{id, nullptr}];
            if (In_pMessage->GetCreator())
                ++m_Counts[{id, In_pMessage->GetCreator()}];
            m_Changed.notify_all();
        }
        if (id >= PingId)
            return true;
        return Receiver::Process(In_pMessage);
    }

    void Done() override
    {
        {
            // The reports name their creators without holding them.
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Counts.clear();
        }
        m_pTimer.clear();
        Receiver::Done();
    }

    // The reports with the id (of one creator when given).
    std::vector<Report> reports(uint32_t In_nId, SyncObject* In_pCreator = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::vector<Report> hits;
        for (const Report& report : m_Reports)
            if (report.id == In_nId && (!In_pCreator || report.creator == In_pCreator))
                hits.push_back(report);
        return hits;
    }
    // Every report in order (of one creator when given).
    std::vector<Report> all(SyncObject* In_pCreator = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        std::vector<Report> hits;
        for (const Report& report : m_Reports)
            if (!In_pCreator || report.creator == In_pCreator)
                hits.push_back(report);
        return hits;
    }
    // Waits until In_nCount reports with the id came (of one creator when given).
    bool waitFor(uint32_t In_nId, size_t In_nCount, SyncObject* In_pCreator = nullptr,
                 int In_nMs = ZorTest::s_nWaitLimitMs)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Changed.wait_for(lock, std::chrono::milliseconds(In_nMs),
                                  [&]
                                  {
                                      auto found = m_Counts.find({In_nId, In_pCreator});
                                      return found != m_Counts.end() && found->second >= In_nCount;
                                  });
    }

private:
    AutoPointer<TimerService> m_pTimer;
    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    std::vector<Report> m_Reports;
    std::map<std::pair<uint32_t, SyncObject*>, size_t> m_Counts;
};

} // namespace Zor::Testing
