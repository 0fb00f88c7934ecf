#pragma once

#include <Zor/DateTime.h>
#include <Zor/Double.h>
#include <Zor/Duration.h>
#include <Zor/Int64.h>
#include <Zor/Object.h>
#include <Zor/ObjectData.h>
#include <Zor/String.h>
#include <Zor/Uuid.h>

#include <cstdint>
#include <mutex>
#include <optional>

namespace Zor
{

// Shared data of a VariantString: a text and a typed value, each made from the other on demand.
//
// Handles on different threads may read one data object at the same time, and reading fills
// caches (the text made from a value, the typed values parsed from a text). So every cache is
// filled under the data's own lock, and a filled cache is never replaced while the data is
// shared: a reference that a const getter handed out stays valid and unchanged.
class VariantStringData : public ObjectData
{
public:
    // Null text, undefined value, use count 1.
    VariantStringData();
    // Shares the other's text and value (and what was parsed from them), use count 1.
    VariantStringData(const VariantStringData& In_Other);
    // Destroys the data; public because a Section value holds one inline.
    ~VariantStringData() override;

    // A copy sharing the text and the value, use count 1.
    ObjectData* getCopy() const override;
    // Type "VariantString".
    const TypeClass& getType() const override;
    // Orders by value when neither value is a String, else by the texts' bytes.
    int _compare(const ObjectData& In_Other) const override;
    // Appends "Value: " and the value's debug text.
    void toDebugString(String& Out_sText) const override;
    // The text, made from the value when there is none.
    String toString() const override;
    // Text and value both become In_sText; true.
    bool fromString(const String& In_sText) override;
    // True when the text is null and the value undefined or its type's default.
    bool isNullData() const override;
    // The value tagged (the text is not carried).
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the value tagged.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the value; a String value becomes the text as well.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // Text null, value the date and time.
    VariantStringData& setDateTime(const DateTime& In_Value);
    // Text null, value the number.
    VariantStringData& setDouble(const Double& In_Value);
    // Text null, value the duration.
    VariantStringData& setDuration(const Duration& In_Value);
    // Text null, value the number.
    VariantStringData& setInt64(const Int64& In_Value);
    // Text null, value the identifier.
    VariantStringData& setUuid(const Uuid& In_Value);
    // Text null, value the given object (any type).
    VariantStringData& setValue(const Object& In_Value);
    // Text and value both the String.
    VariantStringData& setString(const String& In_sText);

    // True when the value is an Int64 or the whole text reads as an integer (C notation, or
    // signed decimal after '-').
    bool isInt64() const;
    // True when the value is a Double or the whole text reads as a decimal number.
    bool isDouble() const;
    // True when the value is a DateTime or at least one field of the text reads as one.
    bool isDateTime() const;
    // True when the value is a Duration or at least one field of the text reads as one.
    bool isDuration() const;
    // True when the value is a Uuid or the text reads as one.
    bool isUuid() const;

    // The current value (the String after a text was set, the typed value after a successful
    // question or a typed set); undefined when there is none.
    const Object& getValue() const;
    // The type of the current value's data.
    const TypeClass& Get() const;

    // The value when isInt64 answers true, else the null Int64.
    const Int64& getInt64() const;
    // The value when isDouble answers true, else the null Double.
    const Double& getDouble() const;
    // The value when isDateTime answers true, else the null DateTime.
    const DateTime& getDateTime() const;
    // The value when isDuration answers true, else the null Duration.
    const Duration& getDuration() const;
    // The value when isUuid answers true, else the null Uuid.
    const Uuid& getUuid() const;
    // The value for changes (the text is made again from it later); throws a const char* text
    // when the data does not read as an Int64. Only on data that no other handle shares.
    Int64& getInt64();
    // As getInt64, for a Double.
    Double& getDouble();
    // As getInt64, for a DateTime.
    DateTime& getDateTime();
    // As getInt64, for a Duration.
    Duration& getDuration();
    // As getInt64, for a Uuid.
    Uuid& getUuid();

    // The text, made from the value when there is none.
    const String& getString() const;

    // The null values the const getters answer; built at load and never changed.
    static const Int64& nullInt64();
    // The null Double.
    static const Double& nullDouble();
    // The null DateTime.
    static const DateTime& nullDateTime();
    // The null Duration.
    static const Duration& nullDuration();
    // The null Uuid.
    static const Uuid& nullUuid();

private:
    // What the current value is.
    enum Kind : uint8_t
    {
        KindNone,     // undefined
        KindText,     // the text itself
        KindOther,    // m_Other, a value of a type without a slot
        KindInt64,    // m_Int64
        KindDouble,   // m_Double
        KindDateTime, // m_DateTime
        KindDuration, // m_Duration
        KindUuid      // m_Uuid
    };

    // The question for one typed kind; the caller holds m_Lock.
    bool askLocked(Kind In_nKind) const;
    // Reads the text as the kind into its slot; false when it does not read.
    bool parseLocked(Kind In_nKind) const;
    // True when the slot of the kind holds a value.
    bool hasSlotLocked(Kind In_nKind) const;
    // Makes the text from the value when there is none; the caller holds m_Lock.
    const String& textLocked() const;
    // The current value; the caller holds m_Lock.
    const Object& valueLocked() const;
    // Forgets the text, the value and everything parsed (private data only).
    void resetLocked();
    // Stores a typed value as the current one, text null.
    void storeLocked(const Object& In_Value);
    // Makes the slot of the kind the value for changes, text null; throws when it does not read.
    Object& takeForChange(Kind In_nKind, const char* In_pError);

    mutable std::mutex m_Lock;
    // The text; when m_bTextMade is false it is not made yet and the value gives it.
    mutable String m_sText;
    mutable bool m_bTextMade;
    mutable Kind m_nKind;
    // Kinds already tried on the text and found not to read (bits by kind).
    mutable uint8_t m_nFailed;
    // The typed values: set, or parsed from the text. Once filled, a slot keeps its value
    // while the data is shared.
    mutable std::optional<Int64> m_Int64;
    mutable std::optional<Double> m_Double;
    mutable std::optional<DateTime> m_DateTime;
    mutable std::optional<Duration> m_Duration;
    mutable std::optional<Uuid> m_Uuid;
    Object m_Other;
};

} // namespace Zor
