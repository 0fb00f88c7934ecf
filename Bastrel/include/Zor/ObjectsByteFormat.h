#pragma once

#include <Zor/BitState.h>
#include <Zor/ByteBufferStream.h>
#include <Zor/Object.h>
#include <Zor/String.h>

#include <cstdint>
#include <optional>

namespace Zor
{

class MessageToByteStream;

// The object byte format: a buffered byte stream that writes and reads values in their byte
// form and holds the format's switches and charset. Values read from it are bounded: no count
// may promise more elements or bytes than may still follow (the frame's declared length, else
// the read limit), and values nest at most MaxNesting deep.
class ObjectsByteFormat : public ByteBufferStream
{
public:
    // State bit: vector elements are written untagged, read as the element type of SetObjectData.
    static constexpr int StateUntaggedVectors = 0;
    // State bit: dates, times and durations take the compact form.
    static constexpr int StateCompactDates = 1;
    // State bit: a section starts with its type word.
    static constexpr int StateSectionType = 2;
    // Default of the read limit: the bytes one value (or message) read may take.
    static constexpr uint32_t DefaultReadLimit = 16u * 1024 * 1024;
    // Containers and nested messages deeper than this do not read (or write).
    static constexpr uint32_t MaxNesting = 64;
    // Items whose byte form is empty (untagged maps, time zones) that one read may make.
    static constexpr uint32_t MaxEmptyItems = 4096;

    // Type "ObjectsByteFormat", base "ByteBufferStream", no stream id.
    static TypeClass s_TypeClass;

    // Over the lower stream, with the buffer size, the context number and the texts' charset.
    explicit ObjectsByteFormat(ByteStream* In_pLower = nullptr, unsigned long In_nBufferSize = 512,
                               uint32_t In_nContextNumber = 0,
                               const String& In_sCharset = String::s_defaultCharset);
    // Over the lower stream, with the three context values, the buffer size and the charset.
    ObjectsByteFormat(ByteStream* In_pLower, uint32_t In_nContextNumber, uint64_t In_nContextValue,
                      void* In_pContextPointer, unsigned long In_nBufferSize, const String& In_sCharset);
    // Copies every field.
    ObjectsByteFormat(const ObjectsByteFormat& In_Other);
    // Copies every field.
    ObjectsByteFormat(ObjectsByteFormat&& In_Other);
    // Copies every field.
    ObjectsByteFormat& operator=(const ObjectsByteFormat& In_Other);
    // Copies every field.
    ObjectsByteFormat& operator=(ObjectsByteFormat&& In_Other);
    // Releases the charset.
    ~ObjectsByteFormat() override;

    // Type "ObjectsByteFormat".
    const TypeClass& getType() const override;

    using ObjectData::GetByteLength;
    using ObjectData::Read;
    using ObjectData::Write;
    // The value's untagged byte count.
    uint32_t GetByteLength(const Object& In_Object);
    // Writes the value untagged.
    bool Write(const Object& In_Object);
    // Reads the value untagged into data of the handle's own.
    bool Read(Object& Out_Object);
    // A list element (of a Vector, a Section's lists, a VarText's parameters) as the untagged
    // switch says: tagged, or its untagged bytes.
    bool WriteElement(const Object& In_Element);
    // The bytes of a list element as WriteElement writes it.
    uint32_t GetElementLength(const Object& In_Element);
    // Reads a list element into the handle: tagged, or through a copy of the element data.
    bool ReadElement(Object& Out_Element);
    // Reads a list's element count; false when that many elements cannot follow.
    bool ReadListCount(uint32_t& Out_nCount);
    // The element type of untagged vectors: its default data is copied for every element read.
    void SetObjectData(const TypeClass& In_Type);
    // The default data of the element type, null when none was set.
    const ObjectData* GetObjectData() const { return m_pElementData; }

    // The format switches.
    BitState<unsigned char>& getState() { return m_State; }
    // The format switches.
    const BitState<unsigned char>& getState() const { return m_State; }
    // True when the switch is set.
    bool isState(int In_nBit) const { return (m_State.GetValue() >> In_nBit) & 1; }
    // Sets or clears a switch.
    void setState(int In_nBit, bool In_bOn) { m_State.SetState(In_nBit, In_bOn); }
    // The charset of texts in the byte form.
    const String& getCharset() const { return m_sCharset; }
    // Sets the charset of texts in the byte form.
    void setCharset(const String& In_sCharset) { m_sCharset = In_sCharset; }
    // The context number handed over by the creator.
    uint32_t getContextNumber() const { return m_nContextNumber; }
    // Sets the context number.
    void setContextNumber(uint32_t In_nNumber) { m_nContextNumber = In_nNumber; }
    // The context value handed over by the creator.
    uint64_t getContextValue() const { return m_nContextValue; }
    // Sets the context value.
    void setContextValue(uint64_t In_nValue) { m_nContextValue = In_nValue; }
    // The context pointer handed over by the creator.
    void* getContextPointer() const { return m_pContextPointer; }
    // Sets the context pointer.
    void setContextPointer(void* In_pPointer) { m_pContextPointer = In_pPointer; }
    // The protocol through which nested messages are written and read, null when none.
    MessageToByteStream* GetProtocol() const { return m_pProtocol; }
    // Sets the protocol (not counted: the protocol holds this format).
    void SetProtocol(MessageToByteStream* In_pProtocol) { m_pProtocol = In_pProtocol; }

    // The bytes one value (or message body without a declared length) may take when read.
    uint32_t getReadLimit() const { return m_nReadLimit; }
    // Sets the read limit.
    void setReadLimit(uint32_t In_nBytes) { m_nReadLimit = In_nBytes; }

    // Reads are counted against the bytes that may still follow; outside a window a read is not
    // limited. A window within a window is cut to what the outer one has left.
    class ReadWindow
    {
    public:
        // Opens a window of In_nBytes on the format.
        ReadWindow(ObjectsByteFormat* In_pFormat, uint64_t In_nBytes);
        // Closes it; the outer window is charged with what was read inside.
        ~ReadWindow();
        // Bytes read inside the window so far.
        uint64_t consumed() const { return m_nStart - m_pFormat->m_nBudget; }
        // Bytes the window still allows.
        uint64_t remaining() const { return m_pFormat->m_nBudget; }
        ReadWindow(const ReadWindow&) = delete;
        ReadWindow& operator=(const ReadWindow&) = delete;

    private:
        ObjectsByteFormat* m_pFormat;
        bool m_bOuter;
        uint64_t m_nOuterBudget;
        uint64_t m_nStart;
    };

    // One level of value nesting for as long as it lives; false (as a bool) past MaxNesting.
    // The outermost level of a read opens a window of the read limit when none is open.
    class Nesting
    {
    public:
        // Enters a level.
        explicit Nesting(ObjectsByteFormat* In_pFormat);
        // Leaves it.
        ~Nesting();
        // False when the level is too deep.
        explicit operator bool() const { return m_bAllowed; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;

    private:
        ObjectsByteFormat* m_pFormat;
        bool m_bAllowed;
        std::optional<ReadWindow> m_Window;
    };

    // True when In_nCount items of at least In_nMinBytes each (at least one) may still follow.
    bool mayFollow(uint64_t In_nCount, uint32_t In_nMinBytes) const;
    // Charges an item that took no bytes of the stream (so that counts of empty items stay
    // bounded as well); false when nothing is left.
    bool chargeEmptyItem();
    // True while a read window is open.
    bool inReadWindow() const { return m_bWindow; }

    // Counts the bytes read against the open window (peeks excepted) and never reads past it.
    unsigned long readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode) override;

    // Writes the bytes whole (mode 2); small writes go straight into the write buffer.
    bool writeBytes(const void* In_pData, unsigned long In_nLength)
    {
        if (getAttachedStream() && writeBuffer().tryAppend(In_pData, In_nLength))
            return true;
        return write(In_pData, In_nLength, 2);
    }
    // Reads the bytes whole (mode 2); bytes already buffered are taken straight from there.
    bool readBytes(void* Out_pBuffer, unsigned long In_nLength)
    {
        if (getAttachedStream() && (!m_bWindow || In_nLength <= m_nBudget) &&
            readBuffer().tryTake(Out_pBuffer, In_nLength))
        {
            if (m_bWindow)
                m_nBudget -= In_nLength;
            return true;
        }
        return read(Out_pBuffer, In_nLength, 2);
    }
    // Writes a little-endian number of In_nBytes bytes (1, 2, 4 or 8).
    bool writeNumber(uint64_t In_nValue, int In_nBytes)
    {
        unsigned char bytes[8];
        for (int i = 0; i < In_nBytes; ++i)
            bytes[i] = static_cast<unsigned char>(In_nValue >> (8 * i));
        return writeBytes(bytes, static_cast<unsigned long>(In_nBytes));
    }
    // Reads a little-endian number of In_nBytes bytes (1, 2, 4 or 8).
    bool readNumber(uint64_t& Out_nValue, int In_nBytes)
    {
        unsigned char bytes[8];
        if (!readBytes(bytes, static_cast<unsigned long>(In_nBytes)))
            return false;
        uint64_t value = 0;
        for (int i = 0; i < In_nBytes; ++i)
            value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
        Out_nValue = value;
        return true;
    }

    // Gives the handle data that was read (use count 1, of a type the handle holds), passing
    // that use on, and releases the data it held.
    static void adopt(Object& Out_Object, ObjectData* In_pData);

private:
    void copyFields(const ObjectsByteFormat& In_Other);

    BitState<unsigned char> m_State;
    uint32_t m_nContextNumber;
    uint64_t m_nContextValue;
    void* m_pContextPointer;
    String m_sCharset;
    ObjectData* m_pElementData;
    MessageToByteStream* m_pProtocol;
    uint32_t m_nReadLimit;
    // The bytes the open window still allows, and whether one is open.
    uint64_t m_nBudget;
    bool m_bWindow;
    uint32_t m_nNesting;
    uint32_t m_nEmptyLeft;
};

} // namespace Zor
