#pragma once

#include <Zor/LogTypes.h>
#include <Zor/Object.h>
#include <Zor/String.h>

#include <cstdint>
#include <utility>

namespace Zor
{

class ByteStream;
class DateTime;
class Double;
class Duration;
class Int64;
class ReadBuffer;
class SectionData;
class SyncObject;
class Uuid;
class ValueData;

// The structured-data tree of every configuration file: a typed node with a name, an ordered
// list of keyed values and an ordered list of sub-sections; read from and written to XML.
class Section : public Object
{
public:
    // Node kinds; what the name holds differs by kind.
    enum Types : int32_t
    {
        Element = 0,
        Document = 1,
        DocType = 2,
        DocTypeSubset = 3,
        ProcessingInstruction = 4,
        Comment = 5,
        Text = 6,
        Declaration = 7
    };

    // How the reader treats comments and whitespace.
    enum NormalizeMode : int32_t
    {
        KeepAll = 0,
        ElementsOnly = 1,
        TrimLeading = 2,
        WhitespaceToSpace = 3,
        CollapseWhitespace = 4
    };

    class WriterHook;

    // One keyed value of a Section: a key and a variant string (text and typed value).
    class Value : public Object
    {
    public:
        // The type object of values ("Value", stream id 5).
        static TypeClass s_TypeClass;
        // The shared invalid value that const lookups return when nothing matches.
        static const Value NotFound;

        // The default (valid) value: empty key, empty text.
        Value();
        // Shares the other value's data.
        Value(const Value& In_other);
        // Takes the other value's data; the other is left without data.
        Value(Value&& In_other) noexcept : Object() { std::swap(m_pData, In_other.m_pData); }
        // A value whose text and typed value are both the text.
        Value(const String& In_sKey, const String& In_sText);
        // A value whose text and typed value are both the text.
        Value(const char* In_pKey, const char* In_pText);
        // A value holding a date and time.
        Value(const String& In_sKey, const DateTime& In_value);
        // A value holding a double.
        Value(const String& In_sKey, const Double& In_value);
        // A value holding a duration.
        Value(const String& In_sKey, const Duration& In_value);
        // A value holding a 64-bit integer.
        Value(const String& In_sKey, const Int64& In_value);
        // A value holding a UUID.
        Value(const String& In_sKey, const Uuid& In_value);
        // Releases the data.
        ~Value() override;
        // Shares the other value's data.
        Value& operator=(const Value& In_other);
        // Takes the other value's data.
        Value& operator=(Value&& In_other) noexcept
        {
            std::swap(m_pData, In_other.m_pData);
            return *this;
        }

        // Returns the type object of values.
        const TypeClass& getType() const override;
        // Whether this is a usable value (not the shared NotFound data).
        bool isValid() const;

        // The key.
        const String& getKey() const;
        // The key, made private first.
        String& getKey();
        // Sets the key.
        Value& setKey(const String& In_sKey);
        // The text (made from the typed value when needed).
        const String& getString() const;
        // The text, made private first.
        String& getString();
        // Sets text and typed value to the text.
        Value& setString(const String& In_sText);

        // The typed value as a date and time (the null value when it is none).
        const DateTime& getDateTime() const;
        // The typed value as a double.
        const Double& getDouble() const;
        // The typed value as a duration.
        const Duration& getDuration() const;
        // The typed value as a 64-bit integer.
        const Int64& getInt64() const;
        // The typed value as a UUID.
        const Uuid& getUuid() const;
        // The typed value as a date and time, made private first; throws when it is none.
        DateTime& getDateTime();
        // The typed value as a double, made private first; throws when it is none.
        Double& getDouble();
        // The typed value as a duration, made private first; throws when it is none.
        Duration& getDuration();
        // The typed value as a 64-bit integer, made private first; throws when it is none.
        Int64& getInt64();
        // The typed value as a UUID, made private first; throws when it is none.
        Uuid& getUuid();

        // Stores a date and time (the text follows from it).
        Value& setDateTime(const DateTime& In_value);
        // Stores a double.
        Value& setDouble(const Double& In_value);
        // Stores a duration.
        Value& setDuration(const Duration& In_value);
        // Stores a 64-bit integer.
        Value& setInt64(const Int64& In_value);
        // Stores a UUID.
        Value& setUuid(const Uuid& In_value);
        // Stores any object as the typed value.
        Value& setValue(const Object& In_value);
        // The typed value.
        const Object& getValue() const;

        // Whether the value reads as a date and time.
        bool isDateTime() const;
        // Whether the value reads as a double.
        bool isDouble() const;
        // Whether the value reads as a duration.
        bool isDuration() const;
        // Whether the value reads as a 64-bit integer.
        bool isInt64() const;
        // Whether the value reads as a UUID.
        bool isUuid() const;

        // Stores a date and time.
        Value& operator=(const DateTime& In_value) { return setDateTime(In_value); }
        // Stores a double.
        Value& operator=(const Double& In_value) { return setDouble(In_value); }
        // Stores a duration.
        Value& operator=(const Duration& In_value) { return setDuration(In_value); }
        // Stores a 64-bit integer.
        Value& operator=(const Int64& In_value) { return setInt64(In_value); }
        // Stores a text.
        Value& operator=(const String& In_value) { return setString(In_value); }
        // Stores a UUID.
        Value& operator=(const Uuid& In_value) { return setUuid(In_value); }
        // Stores a signed integer as a 64-bit integer.
        Value& operator=(long long In_n) { return setSigned(In_n); }
        // Stores an unsigned integer as a 64-bit integer.
        Value& operator=(unsigned long long In_n) { return setUnsigned(In_n); }
        // Stores a character as a 64-bit integer.
        Value& operator=(char In_n) { return setSigned(In_n); }
        // Stores a byte as a 64-bit integer.
        Value& operator=(unsigned char In_n) { return setUnsigned(In_n); }
        // Stores a short as a 64-bit integer.
        Value& operator=(short In_n) { return setSigned(In_n); }
        // Stores an unsigned short as a 64-bit integer.
        Value& operator=(unsigned short In_n) { return setUnsigned(In_n); }
        // Stores an int as a 64-bit integer.
        Value& operator=(int In_n) { return setSigned(In_n); }
        // Stores an unsigned int as a 64-bit integer.
        Value& operator=(unsigned int In_n) { return setUnsigned(In_n); }
        // Stores a long as a 64-bit integer.
        Value& operator=(long In_n) { return setSigned(In_n); }
        // Stores an unsigned long as a 64-bit integer.
        Value& operator=(unsigned long In_n) { return setUnsigned(In_n); }

        // The 64-bit integer cut to a char.
        operator char() const { return static_cast<char>(int64Bits()); }
        // The 64-bit integer cut to a byte.
        operator unsigned char() const { return static_cast<unsigned char>(int64Bits()); }
        // The 64-bit integer cut to a short.
        operator short() const { return static_cast<short>(int64Bits()); }
        // The 64-bit integer cut to an unsigned short.
        operator unsigned short() const { return static_cast<unsigned short>(int64Bits()); }
        // The 64-bit integer cut to an int.
        operator int() const { return static_cast<int>(int64Bits()); }
        // The 64-bit integer cut to an unsigned int.
        operator unsigned int() const { return static_cast<unsigned int>(int64Bits()); }
        // The 64-bit integer cut to a long.
        operator long() const { return static_cast<long>(int64Bits()); }
        // The 64-bit integer cut to an unsigned long.
        operator unsigned long() const { return static_cast<unsigned long>(int64Bits()); }
        // The 64-bit integer.
        operator long long() const { return int64Bits(); }
        // The 64-bit integer as unsigned.
        operator unsigned long long() const { return static_cast<unsigned long long>(int64Bits()); }
        // The typed value as a date and time.
        operator const DateTime&() const { return getDateTime(); }
        // The typed value as a double.
        operator const Double&() const { return getDouble(); }
        // The typed value as a duration.
        operator const Duration&() const { return getDuration(); }
        // The typed value as a 64-bit integer.
        operator const Int64&() const { return getInt64(); }
        // The text.
        operator const String&() const { return getString(); }
        // The typed value as a UUID.
        operator const Uuid&() const { return getUuid(); }

    private:
        friend class Section;
        friend class SectionParser;
        friend class SectionWriter;
        struct NotFoundTag
        {
        };
        explicit Value(NotFoundTag);
        // The data, defined inline in ValueData.h.
        inline const ValueData* data() const;
        ValueData* privateData();
        ValueData* checkedData(const char* In_pFormat, const String& In_sArgument);
        Value& setSigned(long long In_n);
        Value& setUnsigned(unsigned long long In_n);
        long long int64Bits() const;
    };

    // Called by the writer for every value it writes; the text it returns is written in place
    // of the value's own text.
    class WriterHook
    {
    public:
        // Destroys the hook.
        virtual ~WriterHook() = default;
        // The text to write for this value.
        virtual const String& getValueText(const Value& In_value) = 0;
    };

    // The type object of sections ("Section", stream id 4).
    static TypeClass s_TypeClass;
    // The shared invalid section that const lookups return when nothing matches.
    static const Section NotFound;
    // The charset assumed for XML input that declares none ("ISO-8859-1").
    static String s_defaultReadCharset;
    // The charset the configuration files are written in ("UTF-8").
    static String s_defaultWriteCharset;
    // The hook DebugLog uses when it is given none; null at load.
    static WriterHook* s_pDebugWriterHook;

    // A valid, empty element.
    Section();
    // Shares the other section's data.
    Section(const Section& In_other);
    // Takes the other section's data; the other is left without data.
    Section(Section&& In_other) noexcept : Object() { std::swap(m_pData, In_other.m_pData); }
    // An element with this name.
    Section(const String& In_sName);
    // An element with this name.
    Section(const char* In_pName);
    // A node of this kind without a name.
    Section(Types In_nType);
    // A node of this kind with this name.
    Section(Types In_nType, const String& In_sName);
    // A node of this kind with this name.
    Section(Types In_nType, const char* In_pName);
    // Releases the data.
    ~Section() override;
    // Shares the other section's data.
    Section& operator=(const Section& In_other);
    // Takes the other section's data.
    Section& operator=(Section&& In_other) noexcept
    {
        std::swap(m_pData, In_other.m_pData);
        return *this;
    }

    // Returns the type object of sections.
    const TypeClass& getType() const override;

    // Number of sub-sections of every kind.
    unsigned int getSectionCount() const;
    // Number of sub-sections of every kind.
    unsigned int sectionCount() const { return getSectionCount(); }
    // Number of values.
    unsigned int getValueCount() const;
    // Number of values.
    unsigned int valueCount() const { return getValueCount(); }
    // The name.
    const String& getSectionName() const;
    // The kind.
    Types getSectionType() const;
    // Whether this is a usable section (not the shared NotFound data).
    bool isValid() const;
    // The XML head: a processing instruction "xml" with version 1.0 and encoding UTF-8.
    static const Section& getXMLHead();

    // First index at or after the start of a sub-section of this kind and name (null: any name).
    unsigned int getSectionIndex(const char* In_pName, unsigned int In_nStart = 0,
                                 Types In_nType = Element) const;
    // First index at or after the start of a value with this key.
    unsigned int getValueIndex(const char* In_pKey, unsigned int In_nStart = 0) const;
    // Whether a sub-section of this kind and name exists.
    bool hasSection(const String& In_sName, Types In_nType = Element) const;
    // Whether a sub-section of this kind and name exists.
    bool hasSection(const char* In_pName, Types In_nType = Element) const;
    // Whether a value with this key exists.
    bool hasValue(const String& In_sKey) const;
    // Whether a value with this key exists.
    bool hasValue(const char* In_pKey) const;

    // The first sub-section of this name and kind; appended when missing.
    Section& getSection(const String& In_sName, Types In_nType = Element);
    // The first sub-section of this name and kind; appended when missing.
    Section& getSection(const char* In_pName, Types In_nType = Element);
    // The sub-section at the index (throws when out of range).
    Section& getSection(unsigned int In_nIndex);
    // The first sub-section of this name and kind, or NotFound.
    const Section& getSection(const String& In_sName, Types In_nType = Element) const;
    // The first sub-section of this name and kind, or NotFound.
    const Section& getSection(const char* In_pName, Types In_nType = Element) const;
    // The sub-section at the index (throws when out of range).
    const Section& getSection(unsigned int In_nIndex) const;
    // The first element of this name; appended when missing.
    Section& operator[](const String& In_sName) { return getSection(In_sName, Element); }
    // The first element of this name; appended when missing.
    Section& operator[](const char* In_pName) { return getSection(In_pName, Element); }
    // The sub-section at the index.
    Section& operator[](int In_nIndex) { return getSection(static_cast<unsigned int>(In_nIndex)); }
    // The sub-section at the index.
    Section& operator[](unsigned int In_nIndex) { return getSection(In_nIndex); }
    // The first element of this name, or NotFound.
    const Section& operator[](const String& In_sName) const { return getSection(In_sName, Element); }
    // The first element of this name, or NotFound.
    const Section& operator[](const char* In_pName) const { return getSection(In_pName, Element); }
    // The sub-section at the index.
    const Section& operator[](int In_nIndex) const
    {
        return getSection(static_cast<unsigned int>(In_nIndex));
    }
    // The sub-section at the index.
    const Section& operator[](unsigned int In_nIndex) const { return getSection(In_nIndex); }

    // The first value with this key; appended (empty text) when missing.
    Value& getValue(const String& In_sKey);
    // The first value with this key; appended (empty text) when missing.
    Value& getValue(const char* In_pKey);
    // The value at the index (throws when out of range).
    Value& getValue(unsigned int In_nIndex);
    // The first value with this key, or Value::NotFound.
    const Value& getValue(const String& In_sKey) const;
    // The first value with this key, or Value::NotFound.
    const Value& getValue(const char* In_pKey) const;
    // The value at the index (throws when out of range).
    const Value& getValue(unsigned int In_nIndex) const;
    // The first value with this key; appended when missing.
    Value& operator()(const String& In_sKey) { return getValue(In_sKey); }
    // The first value with this key; appended when missing.
    Value& operator()(const char* In_pKey) { return getValue(In_pKey); }
    // The value at the index.
    Value& operator()(int In_nIndex) { return getValue(static_cast<unsigned int>(In_nIndex)); }
    // The value at the index.
    Value& operator()(unsigned int In_nIndex) { return getValue(In_nIndex); }
    // The first value with this key, or Value::NotFound.
    const Value& operator()(const String& In_sKey) const { return getValue(In_sKey); }
    // The first value with this key, or Value::NotFound.
    const Value& operator()(const char* In_pKey) const { return getValue(In_pKey); }
    // The value at the index.
    const Value& operator()(int In_nIndex) const { return getValue(static_cast<unsigned int>(In_nIndex)); }
    // The value at the index.
    const Value& operator()(unsigned int In_nIndex) const { return getValue(In_nIndex); }

    // Appends a sub-section (sharing its data) and returns the appended element.
    Section& add(const Section& In_section);
    // Appends a value (sharing its data) and returns the appended element.
    Value& add(const Value& In_value);
    // Inserts a sub-section before the position (the count appends).
    Section& insert(unsigned int In_nPos, const Section& In_section);
    // Inserts a value before the position (the count appends).
    Value& insert(unsigned int In_nPos, const Value& In_value);
    // Removes and returns the sub-section at the index.
    Section removeSection(unsigned int In_nIndex);
    // Removes and returns the first element of this name (a copy of NotFound when none).
    Section removeSection(const String& In_sName);
    // Removes and returns the value at the index.
    Value removeValue(unsigned int In_nIndex);
    // Removes and returns the first value with this key (a copy of NotFound when none).
    Value removeValue(const String& In_sKey);
    // Appends all sub-sections, then all values of the other section.
    Section& copy(const Section& In_other);
    // The same as copy.
    Section& move(const Section& In_other);
    // Takes the other's kind, values and sub-sections, keeping this name.
    Section& set(const Section& In_other);
    // Sets the name.
    Section& setSectionName(const String& In_sName);
    // Sets the kind.
    void setSectionType(Types In_nType);
    // Makes this a document headed by the XML head (at most one sub-section allowed).
    Section& setToXML();

    // Whether this holds no sub-sections or exactly one text node.
    bool isText() const;
    // The text of a text section, a text node appended when there is none.
    String& getText();
    // The text of a text section (empty without sub-sections).
    String getText() const;
    // Makes this a text section holding the text.
    void setText(const String& In_sText);
    // Turns text sub-sections into values with the prefixed key; true when all were converted.
    bool tokensToValues(const String& In_sPrefix, bool In_bRemove);
    // Turns values (with the prefix) into text sub-sections named by the rest of the key.
    void valuesToTokens(const String& In_sPrefix, bool In_bRemove);

    // Replaces this section by the XML file's tree; false when it cannot be opened or read.
    bool ReadFile(const char* In_pPath, NormalizeMode In_nMode, const String& In_sFileCharset,
                  const String& In_sMemoryCharset);
    // As above; true selects ElementsOnly, false KeepAll.
    bool ReadFile(const char* In_pPath, bool In_bElementsOnly, const String& In_sFileCharset,
                  const String& In_sMemoryCharset);
    // Replaces this section by the tree of the XML text.
    bool ReadFromString(const String& In_sText, NormalizeMode In_nMode, const String& In_sFileCharset,
                        const String& In_sMemoryCharset);
    // As above; true selects ElementsOnly, false KeepAll.
    bool ReadFromString(const String& In_sText, bool In_bElementsOnly, const String& In_sFileCharset,
                        const String& In_sMemoryCharset);
    // Replaces this section by the tree read from the stream through the buffer.
    bool ReadTextFromStream(ByteStream* In_pStream, ReadBuffer* In_pBuffer, NormalizeMode In_nMode,
                            const String& In_sFileCharset, const String& In_sMemoryCharset);
    // As above; true selects ElementsOnly, false KeepAll.
    bool ReadTextFromStream(ByteStream* In_pStream, ReadBuffer* In_pBuffer, bool In_bElementsOnly,
                            const String& In_sFileCharset, const String& In_sMemoryCharset);

    // Writes the tree as a whole XML file (replacing the old one only when all was written).
    bool WriteFile(const char* In_pPath, bool In_bPretty, bool In_bElementsOnly,
                   bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                   const String& In_sMemoryCharset) const;
    // Writes the tree as XML onto a stream.
    bool WriteTextToStream(ByteStream* In_pStream, bool In_bPretty, bool In_bElementsOnly,
                           bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                           const String& In_sMemoryCharset, WriterHook* In_pHook = nullptr) const;
    // Writes the tree as XML into a String; the String is untouched on failure.
    bool WriteToString(String& Out_sText, bool In_bPretty, bool In_bElementsOnly,
                       bool In_bNoProcessingInstructions, const String& In_sFileCharset,
                       const String& In_sMemoryCharset, WriterHook* In_pHook = nullptr) const;
    // The tree as XML text (empty when the write failed).
    String WriteString(bool In_bPretty, bool In_bElementsOnly, bool In_bNoProcessingInstructions,
                       const String& In_sFileCharset, const String& In_sMemoryCharset) const;
    // The tree as XML text through a hook (empty when the write failed).
    String WriteLogString(bool In_bPretty, bool In_bElementsOnly, bool In_bNoProcessingInstructions,
                          const String& In_sFileCharset, const String& In_sMemoryCharset,
                          WriterHook* In_pHook) const;
    // The text with "<", ">" and "&" replaced by entities.
    static String replaceTextToEntities(const String& In_sText);
    // The text with "<", ">", "&" and the double quote replaced by entities.
    static String replaceValueToEntities(const String& In_sText);

    // Logs the tree as XML when an information entry of this severity would be logged; with an
    // owner, the owner's logger decides and writes.
    void DebugLog(SyncObject* In_pOwner, bool In_bPretty, LogSeverity In_nSeverity,
                  WriterHook* In_pHook) const;

private:
    friend class SectionParser;
    friend class SectionWriter;
    friend class SectionData;
    struct NotFoundTag
    {
    };
    explicit Section(NotFoundTag);
    Section& operator=(const String&) { return *this; }
    // The data, defined inline in SectionData.h.
    inline const SectionData* data() const;
    SectionData* privateData();
    Section& appendNew(const char* In_pName, unsigned int In_nLength, Types In_nType);
};

} // namespace Zor
