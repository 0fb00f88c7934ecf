// Feeds arbitrary bytes to the object byte format: tagged values under the switches, charset
// and element type the first byte chooses, and the body of a tunnel message read through a
// format with protocol 1 attached. Whatever reads must write with as many bytes as it counts,
// and what it writes must read back; after one such round (which may normalise a value) the
// bytes stay the same, unless a set holds texts with typed values, which have no one order.
#include <Zor/ByteBuffer.h>
#include <Zor/Int32.h>
#include <Zor/Int64.h>
#include <Zor/Map.h>
#include <Zor/MessageProtocol1.h>
#include <Zor/MessageRegistry.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RegistryData.h>
#include <Zor/Section.h>
#include <Zor/SingleObjectMsg.h>
#include <Zor/SingleObjectTunnelMsg.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>
#include <Zor/Vector.h>

#include "PipeByteStream.h"
#include "UnorderedSets.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

using Zor::AutoPointer;
using Zor::ObjectsByteFormat;
using Zor::Testing::PipeByteStream;

const Zor::TypeClass* const s_Elements[] = {
    nullptr,
    &Zor::Int32::s_TypeClass,
    &Zor::Int64::s_TypeClass,
    &Zor::String::s_TypeClass,
    &Zor::Section::s_TypeClass,
    &Zor::Section::Value::s_TypeClass,
    &Zor::Vector::s_TypeClass,
    &Zor::Map::s_TypeClass,
    &Zor::ByteBuffer::s_TypeClass,
    &Zor::Uuid::s_TypeClass,
};

struct Setup
{
    unsigned char state;
    bool latin1;
    const Zor::TypeClass* element;

    void apply(ObjectsByteFormat& Out_Format) const
    {
        Out_Format.getState().SetValue(state);
        if (latin1)
            Out_Format.setCharset(Zor::String::Charset_ISO_8859_1);
        if (element)
            Out_Format.SetObjectData(*element);
    }
};

[[noreturn]] void fail(const char* In_pWhat, const std::string& In_First, const std::string& In_Second)
{
    std::fprintf(stderr, "%s (%zu and %zu bytes)\n", In_pWhat, In_First.size(), In_Second.size());
    std::abort();
}

// The bytes of the value written tagged; false when the format refuses it.
bool writeValue(const Zor::Object& In_Value, const Setup& In_Setup, std::string& Out_Bytes)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*format);
    const uint32_t counted = Zor::ObjectData::GetByteLengthByID(In_Value, format.ptr());
    if (!Zor::ObjectData::WriteByID(In_Value, format.ptr()) || !format->flush())
        return false;
    Out_Bytes = pipe->bytes;
    if (counted != Out_Bytes.size())
        fail("GetByteLengthByID differs from the bytes written", std::to_string(counted), Out_Bytes);
    return true;
}

// Reads the written bytes back (they must read) and writes the value again.
bool readBack(const std::string& In_Bytes, const Setup& In_Setup, std::string& Out_Bytes)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(In_Bytes);
    AutoPointer<ObjectsByteFormat> reader(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*reader);
    Zor::Object copy;
    if (!Zor::ObjectData::ReadByID(copy, reader.ptr()))
        fail("written bytes do not read back", In_Bytes, In_Bytes);
    return writeValue(copy, In_Setup, Out_Bytes);
}

void checkValues(const std::string& In_Bytes, const Setup& In_Setup)
{
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(In_Bytes);
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*format);
    for (int i = 0; i < 8; ++i)
    {
        Zor::Object value;
        if (!Zor::ObjectData::ReadByID(value, format.ptr()))
            return;
        std::string first;
        if (!writeValue(value, In_Setup, first))
            continue;
        std::string second;
        if (!readBack(first, In_Setup, second))
            continue;
        std::string third;
        if (!readBack(second, In_Setup, third) ||
            (third != second && !Zor::Testing::holdsUnorderedSet(value)))
            fail("a value read back writes other bytes", second, third);
    }
}

Zor::Message* makeSingle(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectMsg(0x1005, 0, In_pCreator);
}

Zor::Message* makeTunnel(Zor::SyncObject* In_pCreator)
{
    return new Zor::SingleObjectTunnelMsg(0x1007, 0, In_pCreator);
}

void checkTunnel(const std::string& In_Bytes, const Setup& In_Setup)
{
    static AutoPointer<Zor::MessageRegistry> s_Registry(new Zor::MessageRegistry());
    static Zor::RegistryData s_Single(0x1005, 0, makeSingle, s_Registry.ptr());
    static Zor::RegistryData s_Tunnel(0x1007, 0, makeTunnel, s_Registry.ptr());
    AutoPointer<PipeByteStream> pipe(new PipeByteStream());
    pipe->feed(In_Bytes);
    AutoPointer<ObjectsByteFormat> format(new ObjectsByteFormat(pipe.ptr()));
    In_Setup.apply(*format);
    AutoPointer<Zor::MessageProtocol1> protocol(new Zor::MessageProtocol1(s_Registry.ptr(), 0x1000, true));
    protocol->attach(format.ptr());
    AutoPointer<Zor::SingleObjectTunnelMsg> tunnel(new Zor::SingleObjectTunnelMsg(0x1007, 0, nullptr));
    static_cast<Zor::Message*>(tunnel.ptr())->Read(static_cast<Zor::ByteStream*>(format.ptr()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In_pData, size_t In_nSize)
{
    if (In_nSize < 1 || In_nSize > 1 << 20)
        return 0;
    const uint8_t config = In_pData[0];
    const Setup setup{static_cast<unsigned char>(config & 7), (config & 8) != 0,
                      s_Elements[(config >> 4) % (sizeof(s_Elements) / sizeof(s_Elements[0]))]};
    const std::string bytes(reinterpret_cast<const char*>(In_pData + 1), In_nSize - 1);
    checkValues(bytes, setup);
    checkTunnel(bytes, setup);
    return 0;
}
