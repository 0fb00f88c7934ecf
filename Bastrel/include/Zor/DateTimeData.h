#pragma once

#include <Zor/DateTimeStruct.h>
#include <Zor/ObjectData.h>

#include <cstdint>

namespace Zor
{

class String;

// Shared data of DateTime and Duration: one DateTimeStruct and a flag that marks a duration.
// Const operations never write into it (they derive fields in a copy), so handles on
// different threads may read one data object at the same time.
class DateTimeData : public ObjectData
{
public:
    // Size of the value in the object byte format.
    static constexpr uint32_t ByteLength = 8;

    // The valid zero of a date (1601-01-01 00:00:00.000) or of a duration; use count 1.
    explicit DateTimeData(bool In_bDuration);
    // Copies the flag and the whole value; use count 1.
    DateTimeData(const DateTimeData& In_Other);

    // A copy with use count 1.
    ObjectData* getCopy() const override;
    // Type "Duration" for a duration, else "DateTime".
    const TypeClass& getType() const override;
    // Orders by the millisecond count: 1, -1 or 0.
    int _compare(const ObjectData& In_Other) const override;
    // Appends the text form.
    void toDebugString(String& Out_sText) const override;
    // The text form of the default pattern with the English names.
    String toString() const override;
    // Reads the text with the default patterns; true when the whole text was used.
    bool fromString(const String& In_sText) override;
    // 8 bytes in either form of the object byte format.
    uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const override;
    // Writes the 8 bytes, compact when the format's compact switch is set.
    bool Write(ObjectsByteFormat* In_pFormat) const override;
    // Reads the 8 bytes, compact when the format's compact switch is set.
    bool Read(ObjectsByteFormat* In_pFormat) override;

    // The value as text after a %-pattern (null: the default pattern). Name tables may be
    // null: numbers need none, names fall back to the English ones.
    String format(const char* In_pPattern, const char* const* In_pMonthNames,
                  const char* const* In_pWeekdayNames) const;
    // Reads a value from In_pText after a %-pattern (null: the default patterns); answers the
    // number of fields read; Out_pConsumed (when given) receives the characters used.
    int sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed);

    // True for a duration.
    bool isDuration() const { return m_bDuration; }
    // The value (read it through a copy: its getters complete fields in place).
    const DateTimeStruct& value() const { return m_Value; }
    // The value, for changes; only on data that no other handle shares.
    DateTimeStruct& value() { return m_Value; }

    // The 8 bytes of the object byte format: the count little-endian, or with In_bCompact
    // the fields (a date: u16 year, u8 month, u8 day; a duration: u32 day count; then hour,
    // minute, second, millisecond / 20). An invalid value is eight 0xFF bytes.
    void toBytes(uint8_t* Out_pBytes, bool In_bCompact) const;
    // Reads the 8 bytes of toBytes; eight 0xFF bytes make the value invalid.
    void fromBytes(const uint8_t* In_pBytes, bool In_bCompact);

protected:
    // Destroys the data.
    ~DateTimeData() override;

private:
    bool m_bDuration;
    DateTimeStruct m_Value;
};

} // namespace Zor
