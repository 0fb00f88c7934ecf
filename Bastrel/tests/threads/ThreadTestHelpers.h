#pragma once

#include <Zor/Message.h>
#include <Zor/MessageQueue.h>
#include <Zor/Processor.h>
#include <Zor/Receiver.h>

#include "WaitUntil.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Zor::Testing
{

// A message that counts its instances, so tests see when the last holder let it go.
class CountedMessage : public Message
{
public:
    static std::atomic<int> s_nAlive;

    CountedMessage(uint32_t In_nId, uint32_t In_nExtra = 0) : Message(In_nId, nullptr, nullptr, In_nExtra)
    {
        ++s_nAlive;
    }
    ~CountedMessage() override { --s_nAlive; }
};

// What a recording object saw: message id, creator's name, processing thread.
struct SeenMessage
{
    uint32_t nId;
    std::string sCreator;
    uint32_t nExtra;
    std::thread::id thread;
};

// A processor thread that records every message it processes and counts its destruction.
class RecordingProcessor : public Processor<MessageQueue, Receiver>
{
public:
    RecordingProcessor(const RelationParam& In_Relations, const char* In_pName,
                       std::atomic<int>* In_pDestroyed = nullptr)
        : Processor(In_Relations, In_pName), m_pDestroyed(In_pDestroyed)
    {
    }

    bool Process(Message* In_pMessage) override
    {
        record(In_pMessage);
        return Receiver::Process(In_pMessage);
    }

    void Done() override
    {
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_DoneOrder.push_back(GetName());
        }
        Receiver::Done();
    }

    // Number of recorded messages with this id (and creator name, when given).
    int count(uint32_t In_nId, const char* In_pCreator = nullptr)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        int hits = 0;
        for (const SeenMessage& seen : m_Seen)
            if (seen.nId == In_nId && (!In_pCreator || seen.sCreator == In_pCreator))
                ++hits;
        return hits;
    }

    std::vector<SeenMessage> seen()
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        return m_Seen;
    }

    // Names of objects whose Done ran, shared by a whole test tree.
    static std::mutex m_Mutex;
    static std::vector<std::string> m_DoneOrder;

protected:
    ~RecordingProcessor() override
    {
        if (m_pDestroyed)
            ++*m_pDestroyed;
    }

private:
    void record(Message* In_pMessage)
    {
        std::lock_guard<std::mutex> guard(m_Mutex);
        SyncObject* creator = In_pMessage->GetCreator();
        m_Seen.push_back({In_pMessage->GetType(), creator ? creator->GetName() : "",
                          In_pMessage->GetExtraData(), std::this_thread::get_id()});
    }

    std::atomic<int>* m_pDestroyed;
    std::vector<SeenMessage> m_Seen;
};

} // namespace Zor::Testing
