// The wire formats against plain references on the same work: a mixed value tree of 10,000
// elements encoded and decoded in the object byte format against msgpack-cxx on the equivalent
// data; 10,000 mode-0 XML messages read through the XML protocol against libxml2's
// xmlReadMemory on each message; 1,000,000 small frames through message protocol 1 against a
// plain length-prefixed memcpy loop (a floor, not a goal).
#include <Zor/AutoPointer.h>
#include <Zor/Double.h>
#include <Zor/Int32.h>
#include <Zor/Int64.h>
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RegistryData.h>
#include <Zor/Section.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/String.h>
#include <Zor/Vector.h>
#include <Zor/XMLProtocol.h>

#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <msgpack.hpp>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// Writes append to a string, reads take from its front: a stream in memory without extras.
class MemoryStream : public Zor::ByteStream
{
public:
    // Accepts any combination of the peek and probe flags, zero included; one other bit survives
    // the mask and makes the answer false.
    bool supports(int In_nFeature) override { return (In_nFeature & ~(FeaturePeek | FeatureProbe)) == 0; }
    // The unsigned subtraction relies on readAt not passing bytes.size(); readData keeps that by
    // clamping, and rewind resets the position before it clears.
    unsigned long dataAvailable(int) override { return bytes.size() - readAt; }
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override
    {
        // Clamped to what is left, so a read at the end returns 0 instead of blocking. With 10
        // bytes held, readAt at 8 and 4 bytes asked for, count is 2.
        const size_t count = std::min<size_t>(In_nLength, bytes.size() - readAt);
        std::memcpy(Out_pBuffer, bytes.data() + readAt, count);
        // Mode 1 is the peek: the position stays, and the next read returns the same bytes again.
        if (In_nMode != 1)
            readAt += count;
        return count;
    }
    unsigned long writeData(const void* In_pData, unsigned long In_nLength, int) override
    {
        // Appending leaves readAt alone, so oursFrames can write all its frames and then read them
        // back without a rewind in between.
        bytes.append(static_cast<const char*>(In_pData), In_nLength);
        return In_nLength;
    }
    // With false the bytes stay for another reading pass (decode, XML); with true the stream is
    // emptied for a writing pass, so one iteration's output does not pile up on the last one's.
    void rewind(bool In_bClear)
    {
        readAt = 0;
        if (In_bClear)
            bytes.clear();
    }
    // Public because the benchmarks preload it, reserve it and take its size for the throughput.
    std::string bytes;
    size_t readAt = 0;
};

// ---- the value tree: 1,000 records of ten elements each ----

constexpr int kRecords = 1000;

// One record counts as ten elements: four scalars, three samples, the section name and two values.
// 1,000 records give the 10,000 elements.
struct Record
{
    int32_t count;
    int64_t id;
    double score;
    std::string name;
    std::vector<int32_t> samples;
    std::string sectionName;
    std::vector<std::pair<std::string, std::string>> values;
    // Packs the members as an array in this order, without their names, and converts back by the
    // same list, so reordering it changes the reference's wire layout.
    MSGPACK_DEFINE(count, id, score, name, samples, sectionName, values);
};

std::vector<Record> records()
{
    std::vector<Record> out;
    // Everything derives from i, so both sides get the same data on each call. Record 40 has id
    // 40000120, score 10, samples 40, 41, 42 and the value agent3 (40 % 37).
    for (int i = 0; i < kRecords; ++i)
        out.push_back(Record{i,
                             int64_t(i) * 1000003,
                             i * 0.25,
                             "recording " + std::to_string(i),
                             {i, i + 1, i + 2},
                             "Call",
                             {{"Agent", "agent" + std::to_string(i % 37)}, {"Direction", "inbound"}}});
    return out;
}

// Built from records() so that the tree carries the same values as the msgpack data. An item holds
// six entries; the samples become a nested vector, and sectionName becomes the name of the section
// itself.
Zor::Vector valueTree()
{
    Zor::Vector tree;
    for (const Record& record : records())
    {
        Zor::Vector samples;
        for (int32_t sample : record.samples)
            samples.append(Zor::Int32(sample));
        Zor::Section section(record.sectionName.c_str());
        for (const auto& [key, text] : record.values)
            section.add(Zor::Section::Value(key.c_str(), text.c_str()));
        Zor::Vector item;
        item.append(Zor::Int32(record.count))
            .append(Zor::Int64(record.id))
            .append(Zor::Double(record.score))
            .append(Zor::String(record.name.c_str()))
            .append(samples)
            .append(section);
        tree.append(item);
    }
    return tree;
}

void oursEncode(benchmark::State& state)
{
    // Built before the loop, so only the encoding is timed.
    const Zor::Vector tree = valueTree();
    Zor::AutoPointer<MemoryStream> memory(new MemoryStream());
    Zor::AutoPointer<Zor::ObjectsByteFormat> format(new Zor::ObjectsByteFormat(memory.ptr(), 4096));
    for (auto _ : state)
    {
        // Without the clearing, each pass would append another encoding, and the size used for the
        // throughput below would cover all of them.
        memory->rewind(true);
        // The flush belongs to the timed work, and its failure counts as a failed write.
        if (!Zor::ObjectData::WriteByID(tree, format.ptr()) || !format->flush())
            state.SkipWithError("write failed");
        benchmark::DoNotOptimize(memory->bytes.data());
    }
    // The stream holds the last encoding only; the tree does not change, so its size stands for
    // one iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * memory->bytes.size()));
}

void refEncode(benchmark::State& state)
{
    const std::vector<Record> data = records();
    msgpack::sbuffer buffer;
    for (auto _ : state)
    {
        // Resets the size but keeps the allocation, so later passes pack into memory obtained by
        // earlier ones.
        buffer.clear();
        msgpack::pack(buffer, data);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

void oursDecode(benchmark::State& state)
{
    Zor::AutoPointer<MemoryStream> memory(new MemoryStream());
    Zor::AutoPointer<Zor::ObjectsByteFormat> format(new Zor::ObjectsByteFormat(memory.ptr(), 4096));
    // Encoded once ahead of the timing; the loop reads these bytes again and again.
    Zor::ObjectData::WriteByID(valueTree(), format.ptr());
    format->flush();
    for (auto _ : state)
    {
        // The bytes must survive here, hence false. The format is closed as well, so that neither
        // layer carries on from where the previous pass ended.
        memory->rewind(false);
        format->close();
        // Local to the iteration, so destroying the decoded tree is timed too, as is destroying
        // the vector in refDecode.
        Zor::Object tree;
        if (!Zor::ObjectData::ReadByID(tree, format.ptr()))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(tree);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * memory->bytes.size()));
}

void refDecode(benchmark::State& state)
{
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, records());
    for (auto _ : state)
    {
        msgpack::object_handle handle = msgpack::unpack(buffer.data(), buffer.size());
        std::vector<Record> data;
        // unpack alone yields msgpack's generic objects; the conversion into Records makes the
        // reference pay for usable values as well.
        handle.get().convert(data);
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * buffer.size()));
}

// ---- 10,000 mode-0 XML messages ----

constexpr int kMessages = 10000;

// Message 38 has CmdID 38, the name agent1 (38 % 37) and the value 266 (38 * 7).
std::vector<std::string> xmlMessages()
{
    std::vector<std::string> out;
    for (int i = 0; i < kMessages; ++i)
        out.push_back("<Command CmdID=\"" + std::to_string(i) +
                      "\" Command=\"GET_SYSTEM_CONFIG\" Sender=\"ferrow\"><Item Name=\"agent" +
                      std::to_string(i % 37) + "\" Value=\"" + std::to_string(i * 7) + "\"/></Command>");
    return out;
}

void oursXmlRead(benchmark::State& state)
{
    // The messages are joined without a separator, so the protocol has to find where each one
    // ends; refXmlRead gets them already split.
    std::string all;
    for (const std::string& message : xmlMessages())
        all += message;
    Zor::AutoPointer<MemoryStream> memory(new MemoryStream());
    memory->bytes = all;
    Zor::AutoPointer<Zor::XMLProtocol> protocol(
        new Zor::XMLProtocol(memory.ptr(), nullptr, nullptr, 1, Zor::XMLProtocol::MODE_COMMAND, nullptr));
    for (auto _ : state)
    {
        memory->rewind(false);
        // Goes with the rewind: the protocol drops its state before the stream starts again at the
        // first message.
        protocol->clear();
        for (int i = 0; i < kMessages; ++i)
        {
            Zor::Message* message = nullptr;
            if (!protocol->read(message))
            {
                state.SkipWithError("read failed");
                break;
            }
            // The message handed out by read() is released at once, so 10,000 of them are not held
            // until the end of the pass.
            message->release();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * all.size()));
}

void refXmlRead(benchmark::State& state)
{
    const std::vector<std::string> messages = xmlMessages();
    // Comes to the same total as all.size() in oursXmlRead, so both throughputs rest on equal
    // bytes.
    size_t bytes = 0;
    for (const std::string& message : messages)
        bytes += message.size();
    for (auto _ : state)
    {
        for (const std::string& message : messages)
        {
            // The name serves only as the document's URL; no file is opened. The messages have no
            // blanks between elements, so XML_PARSE_NOBLANKS removes nothing here.
            xmlDocPtr doc = xmlReadMemory(message.data(), static_cast<int>(message.size()), "command.xml",
                                          nullptr, XML_PARSE_NOBLANKS);
            if (!doc)
            {
                state.SkipWithError("read failed");
                break;
            }
            xmlFreeDoc(doc);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// ---- 1,000,000 small frames ----

constexpr int kFrames = 1000000;

// The factory given to the registry entry in oursFrames. Its id has to agree with the one in that
// entry and in the frame written there, 0x1005.
Zor::Message* makeFrame(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectMsg(0x1005, 0, In_pCreator);
}

void oursFrames(benchmark::State& state)
{
    Zor::AutoPointer<Zor::MessageRegistry> registry(new Zor::MessageRegistry());
    // Holds a plain pointer to the registry; being declared after it, the entry is destroyed
    // first.
    Zor::RegistryData entry(0x1005, 0, makeFrame, registry.ptr());
    Zor::AutoPointer<MemoryStream> memory(new MemoryStream());
    // Reserves 28,000,000 bytes before the timing, so that growth up to that size does not fall
    // into the first pass.
    memory->bytes.reserve(size_t(kFrames) * 28);
    Zor::AutoPointer<Zor::ObjectsByteFormat> format(new Zor::ObjectsByteFormat(memory.ptr(), 4096));
    Zor::AutoPointer<Zor::MessageProtocol1> protocol(new Zor::MessageProtocol1(registry.ptr(), 0x1000, true));
    protocol->attach(format.ptr());
    // One frame object is written a million times; building it is not timed.
    Zor::AutoPointer<Zor::SingleObjectMsg> frame(
        new Zor::SingleObjectMsg(0x1005, Zor::Int32(7), nullptr, nullptr));
    for (auto _ : state)
    {
        memory->rewind(true);
        format->close();
        for (int i = 0; i < kFrames; ++i)
            protocol->write(frame.ptr());
        // Reading starts only after the last write, through the same protocol and stream.
        for (int i = 0; i < kFrames; ++i)
        {
            Zor::Message* message = nullptr;
            if (!protocol->read(message))
            {
                state.SkipWithError("read failed");
                break;
            }
            message->release();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

void refFrames(benchmark::State& state)
{
    std::string wire;
    // 4 bytes of length and 8 of payload per frame, so the string does not grow inside the loop.
    wire.reserve(size_t(kFrames) * 12);
    for (auto _ : state)
    {
        wire.clear();
        const int32_t payload[2] = {11, 7};
        for (int i = 0; i < kFrames; ++i)
        {
            // The length counts the payload only, 8, not itself.
            const uint32_t length = sizeof(payload);
            wire.append(reinterpret_cast<const char*>(&length), sizeof(length));
            wire.append(reinterpret_cast<const char*>(payload), sizeof(payload));
        }
        size_t at = 0;
        int64_t sum = 0;
        for (int i = 0; i < kFrames; ++i)
        {
            uint32_t length = 0;
            std::memcpy(&length, wire.data() + at, sizeof(length));
            int32_t body[2];
            // Copies as many bytes as the prefix says; body has room for exactly the 8 that the
            // loop above writes.
            std::memcpy(body, wire.data() + at + sizeof(length), length);
            sum += body[1];
            // Offsets run 0, 12, 24 and end at 12,000,000, the size of wire.
            at += sizeof(length) + length;
        }
        // The sum, 7,000,000, depends on all the bodies; keeping it stops the compiler from
        // dropping the read loop.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kFrames);
}

} // namespace

// The part after ours/ and ref/ is the same within a pair, which is what matches the two results.
BENCHMARK(oursEncode)->Name("ours/object_byte_format_encode")->Unit(benchmark::kMicrosecond);
BENCHMARK(refEncode)->Name("ref/object_byte_format_encode")->Unit(benchmark::kMicrosecond);
BENCHMARK(oursDecode)->Name("ours/object_byte_format_decode")->Unit(benchmark::kMicrosecond);
BENCHMARK(refDecode)->Name("ref/object_byte_format_decode")->Unit(benchmark::kMicrosecond);
BENCHMARK(oursXmlRead)->Name("ours/xml_protocol_read")->Unit(benchmark::kMillisecond);
BENCHMARK(refXmlRead)->Name("ref/xml_protocol_read")->Unit(benchmark::kMillisecond);
BENCHMARK(oursFrames)->Name("ours/frames_p1")->Unit(benchmark::kMillisecond);
BENCHMARK(refFrames)->Name("ref/frames_p1")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
