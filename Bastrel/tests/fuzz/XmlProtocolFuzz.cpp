// Feeds arbitrary bytes to the XML protocol in mode 0 or 1: several reads over one stream.
// A message that reads and writes must read back from what it wrote, and write the same again.
#include <Zor/Section.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/XMLProtocol.h>

#include "PipeByteStream.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Zor::AutoPointer;
using Zor::Testing::PipeByteStream;

// The text the protocol writes for the Section; false when the writer refuses it.
bool textOf(Zor::XMLProtocol::Mode In_nMode, const Zor::Section& In_Section, std::string& Out_Text)
{
    // A fresh pipe for each call, so its bytes hold the output of this one write and nothing else.
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    AutoPointer<Zor::XMLProtocol> protocol(
        new Zor::XMLProtocol(pipe.ptr(), nullptr, nullptr, 1, In_nMode, nullptr));
    if (!protocol->writeSectionDirect(In_Section))
        return false;
    Out_Text = pipe->bytes;
    return true;
}

// Write, read and write again, all in the same mode. A Section the writer refuses at first is no
// error; after that first write, any failure or difference aborts.
void checkRewrite(Zor::XMLProtocol::Mode In_nMode, const Zor::Section& In_Section)
{
    std::string first;
    if (!textOf(In_nMode, In_Section, first))
        return;
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(first);
    AutoPointer<Zor::XMLProtocol> protocol(
        new Zor::XMLProtocol(pipe.ptr(), nullptr, nullptr, 1, In_nMode, nullptr));
    Zor::Message* message = nullptr;
    if (!protocol->read(message))
    {
        std::fprintf(stderr, "written text does not read back:\n%s\n", first.c_str());
        std::abort();
    }
    Zor::Section again;
    // The cast is unchecked and relies on the message being a SingleObjectMsg. The value is
    // assigned through the Object base, and before the release, since the message may not exist
    // afterwards.
    static_cast<Zor::Object&>(again) = static_cast<Zor::SingleObjectMsg*>(message)->GetValue();
    message->release();
    std::string second;
    // A refused second write counts as a failure too, because the same content was accepted the
    // first time.
    if (!textOf(In_nMode, again, second) || second != first)
    {
        std::fprintf(stderr, "second write differs:\n%s\n---\n%s\n", first.c_str(), second.c_str());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In_pData, size_t In_nSize)
{
    // At least one byte is needed to choose the mode; the upper bound is 1048576 bytes.
    if (In_nSize < 1 || In_nSize > 1 << 20)
        return 0;
    // Only the lowest bit counts: 6 gives mode 0, 7 gives mode 1. The byte itself is not part of
    // the stream.
    const auto mode = static_cast<Zor::XMLProtocol::Mode>(In_pData[0] & 1);
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(std::string(reinterpret_cast<const char*>(In_pData + 1), In_nSize - 1));
    AutoPointer<Zor::XMLProtocol> protocol(
        new Zor::XMLProtocol(pipe.ptr(), nullptr, nullptr, 7, mode, nullptr));
    // 65536 bytes, well below the largest input, so long inputs can run into the limit. The
    // protocols made in checkRewrite are not given this limit.
    protocol->SetMaxMessageSize(64 * 1024);
    // One protocol object reads all messages, so what an earlier read leaves behind affects the
    // next. The first failed read ends the loop.
    for (int i = 0; i < 16; ++i)
    {
        uint32_t type = 0;
        // The result is ignored: the call is there so that each read follows a peek on the same
        // stream.
        protocol->peekFormat(type);
        Zor::Message* message = nullptr;
        if (!protocol->read(message))
            break;
        Zor::Section section;
        static_cast<Zor::Object&>(section) = static_cast<Zor::SingleObjectMsg*>(message)->GetValue();
        message->release();
        checkRewrite(mode, section);
    }
    return 0;
}
