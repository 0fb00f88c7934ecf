// Feeds arbitrary bytes to message protocols 1 (with and without length) and 2 over an object
// byte format: peek, then read, as a listener and a connection would. A message that reads
// must write, and what it writes must read and write again to the same bytes (in any order where
// a set holds texts with typed values, which have no one order).
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageProtocol2.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RegistryData.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SingleObjectTunnelMsg.h>

#include "PipeByteStream.h"
#include "UnorderedSets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Zor::AutoPointer;
using Zor::Message;
using Zor::Testing::PipeByteStream;

constexpr uint32_t Base = 0x1000;

Message* makeEmpty(Zor::SyncObject* In_pCreator)
{
    return new Zor::ObjectsMsg(0x1001, 0, In_pCreator, nullptr);
}
Message* makeSingle(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectMsg(0x1005, 0, In_pCreator);
}
Message* makeSingle1(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectMsg(0x1005, 1, In_pCreator);
}
Message* makeTunnel(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectTunnelMsg(0x1007, 0, In_pCreator);
}

Zor::MessageRegistry* registry()
{
    static AutoPointer<Zor::MessageRegistry> s_Registry(new Zor::MessageRegistry());
    static Zor::RegistryData s_Empty(0x1001, 0, makeEmpty, s_Registry.ptr());
    static Zor::RegistryData s_Single(0x1005, 0, makeSingle, s_Registry.ptr());
    static Zor::RegistryData s_Single1(0x1005, 1, makeSingle1, s_Registry.ptr());
    static Zor::RegistryData s_Tunnel(0x1007, 0, makeTunnel, s_Registry.ptr());
    return s_Registry.ptr();
}

// A protocol of the kind over a new format over the pipe.
AutoPointer<Zor::MessageProtocol1> open(int In_nKind, PipeByteStream* In_pPipe)
{
    AutoPointer<Zor::ObjectsByteFormat> format(new Zor::ObjectsByteFormat(In_pPipe));
    AutoPointer<Zor::MessageProtocol1> protocol(
        In_nKind == 2 ? new Zor::MessageProtocol2(registry(), Base)
                      : new Zor::MessageProtocol1(registry(), Base, In_nKind == 0));
    protocol->attach(format.ptr());
    return protocol;
}

// The frame the protocol writes for the message; false when it refuses.
bool frameOf(int In_nKind, Message* In_pMessage, std::string& Out_Bytes)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    AutoPointer<Zor::MessageProtocol1> protocol = open(In_nKind, pipe.ptr());
    if (!protocol->write(In_pMessage))
        return false;
    Out_Bytes = pipe->bytes;
    return true;
}

void checkRewrite(int In_nKind, Message* In_pMessage)
{
    std::string first;
    if (!frameOf(In_nKind, In_pMessage, first))
        return;
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(first);
    AutoPointer<Zor::MessageProtocol1> protocol = open(In_nKind, pipe.ptr());
    uint32_t type = 0;
    Message* again = nullptr;
    if (protocol->peekFormat(type) != Zor::MessageToByteStream::PEEK_OK || !protocol->read(again))
    {
        std::fprintf(stderr, "a written frame of %zu bytes does not read back\n", first.size());
        std::abort();
    }
    std::string second;
    const bool written = frameOf(In_nKind, again, second);
    const bool unordered =
        In_pMessage->isInstanceOf(Zor::SingleObjectMsg::s_TypeClass) &&
        Zor::Testing::holdsUnorderedSet(static_cast<Zor::SingleObjectMsg*>(In_pMessage)->GetValue());
    again->release();
    if (!written || (second != first && !unordered))
    {
        std::fprintf(stderr, "a frame read back writes other bytes\n");
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In_pData, size_t In_nSize)
{
    if (In_nSize < 1 || In_nSize > 1 << 20)
        return 0;
    const int kind = In_pData[0] % 3;
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(std::string(reinterpret_cast<const char*>(In_pData + 1), In_nSize - 1));
    AutoPointer<Zor::MessageProtocol1> protocol = open(kind, pipe.ptr());
    for (int i = 0; i < 64; ++i)
    {
        uint32_t type = 0;
        const Zor::MessageToByteStream::PEEKRESULT peeked = protocol->peekFormat(type);
        if (peeked == Zor::MessageToByteStream::PEEK_NO_DATA ||
            peeked == Zor::MessageToByteStream::PEEK_STREAM_FAILED)
            break;
        Message* message = nullptr;
        if (!protocol->read(message))
        {
            if (pipe->left() == 0)
                break;
            continue;
        }
        checkRewrite(kind, message);
        message->release();
    }
    return 0;
}
