/*
 * Holds a date or a duration in one data object and gives its order and its fixed-length byte
 * form. Write() asks the format object for the compact state and has toBytes() fill a local
 * buffer; Read() runs the same path backwards through fromBytes(). The bytes carry no mark of
 * their form, so both sides must agree on the compact state. A flag given at construction tells
 * the two kinds apart; both use the same DateTimeStruct value.
 */
#include <Zor/DateTimeData.h>

#include <Zor/DateTime.h>
#include <Zor/Duration.h>
#include <Zor/ObjectsByteFormat.h>

namespace Zor
{

namespace
{

void putLittleEndian(uint8_t* Out_pBytes, uint64_t In_nValue, int In_nCount)
{
    for (int i = 0; i < In_nCount; ++i)
        Out_pBytes[i] = static_cast<uint8_t>(In_nValue >> (8 * i));
}

uint64_t getLittleEndian(const uint8_t* In_pBytes, int In_nCount)
{
    uint64_t value = 0;
    // The cast to 64 bits comes before the shift, since shifting a promoted byte by 32 or more
    // would be undefined.
    for (int i = 0; i < In_nCount; ++i)
        value |= uint64_t(In_pBytes[i]) << (8 * i);
    return value;
}

// Compact form: milliseconds in steps of 20, so they fit one byte.
constexpr uint32_t CompactMsStep = 20;

} // namespace

DateTimeData::DateTimeData(bool In_bDuration) : ObjectData(1), m_bDuration(In_bDuration) {}

DateTimeData::DateTimeData(const DateTimeData& In_Other)
    : ObjectData(In_Other), m_bDuration(In_Other.m_bDuration), m_Value(In_Other.m_Value)
{
}

DateTimeData::~DateTimeData() = default;

ObjectData* DateTimeData::getCopy() const
{
    return new DateTimeData(*this);
}

const TypeClass& DateTimeData::getType() const
{
    return m_bDuration ? Duration::s_TypeClass : DateTime::s_TypeClass;
}

int DateTimeData::_compare(const ObjectData& In_Other) const
{
    // Compares copies because reading the count may fill cached fields, and a const operation must
    // leave both operands as they are.
    DateTimeStruct mine = m_Value;
    DateTimeStruct theirs = static_cast<const DateTimeData&>(In_Other).m_Value;
    const uint64_t a = mine.millisecondsFromZero();
    const uint64_t b = theirs.millisecondsFromZero();
    return a > b ? 1 : (a < b ? -1 : 0);
}

void DateTimeData::toBytes(uint8_t* Out_pBytes, bool In_bCompact) const
{
    if (m_Value.checkDateTime() != DateTimeField::Valid)
    {
        // All ones stands for the invalid value in both forms; fromBytes() tests for it before it
        // looks at the form.
        putLittleEndian(Out_pBytes, ~uint64_t(0), ByteLength);
        return;
    }
    DateTimeStruct value = m_Value;
    if (!In_bCompact)
    {
        putLittleEndian(Out_pBytes, value.millisecondsFromZero(), ByteLength);
        return;
    }
    if (m_bDuration)
        putLittleEndian(Out_pBytes, value.daysFromZero(), 4);
    else
    {
        putLittleEndian(Out_pBytes, value.years(), 2);
        Out_pBytes[2] = value.months();
        Out_pBytes[3] = value.days();
    }
    // Compact bytes 4 to 7 are the same for both kinds; 990 ms is kept as 49 and comes back as
    // 980.
    Out_pBytes[4] = value.hours();
    Out_pBytes[5] = value.minutes();
    Out_pBytes[6] = value.seconds();
    Out_pBytes[7] = static_cast<uint8_t>(value.milliseconds() / CompactMsStep);
}

void DateTimeData::fromBytes(const uint8_t* In_pBytes, bool In_bCompact)
{
    const uint64_t raw = getLittleEndian(In_pBytes, ByteLength);
    if (raw == ~uint64_t(0))
    {
        m_Value.setToInvalid();
        return;
    }
    if (!In_bCompact)
    {
        m_Value.millisecondsFromZero(raw);
        return;
    }
    const uint32_t ms = uint32_t(In_pBytes[7]) * CompactMsStep;
    // Starts from a known zero, because the store-mode setters below first derive the fields they
    // keep and would fail on an invalid value.
    m_Value.millisecondsFromZero(0);
    if (m_bDuration)
        m_Value.setDuration(static_cast<uint32_t>(getLittleEndian(In_pBytes, 4)), In_pBytes[4], In_pBytes[5],
                            In_pBytes[6], ms, false);
    else
        m_Value.setDateTime(static_cast<uint32_t>(getLittleEndian(In_pBytes, 2)), In_pBytes[2], In_pBytes[3],
                            In_pBytes[4], In_pBytes[5], In_pBytes[6], ms, false);
}

uint32_t DateTimeData::GetByteLength(ObjectsByteFormat*) const
{
    return ByteLength;
}

bool DateTimeData::Write(ObjectsByteFormat* In_pFormat) const
{
    uint8_t bytes[ByteLength];
    toBytes(bytes, In_pFormat->isState(ObjectsByteFormat::StateCompactDates));
    return In_pFormat->writeBytes(bytes, ByteLength);
}

bool DateTimeData::Read(ObjectsByteFormat* In_pFormat)
{
    uint8_t bytes[ByteLength];
    // A failed read leaves m_Value as it was.
    if (!In_pFormat->readBytes(bytes, ByteLength))
        return false;
    fromBytes(bytes, In_pFormat->isState(ObjectsByteFormat::StateCompactDates));
    // A value that fails its check is written as all ones, so it reads as the invalid value
    // here too: two such values read from one set are one value, as they are after a rewrite.
    if (m_Value.checkDateTime() != DateTimeField::Valid)
        m_Value.setToInvalid();
    return true;
}

} // namespace Zor
