/*
 * Implements a duration value as a handle on a DateTimeData object that several handles can share.
 * Getters read through data() and work on a copy of the value, while setters, parsing and
 * arithmetic first call writable(), which sees to it that the handle has data of its own to
 * change. Sums and differences are worked out on the total count of milliseconds and then stored
 * back as one value. If either operand gives no such count, the result is set to invalid.
 */
#include <Zor/Duration.h>

#include <Zor/DateTimeData.h>

#include "library/LoadOrder.h"

namespace Zor
{

TypeClass Duration::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_DURATION){"Duration", &Object::s_TypeClass,
                                                                       new DateTimeData(true), 15};

// Constructing this constant runs the default constructor, which takes its data from s_TypeClass,
// so the type object has to be constructed earlier. The load order macros fix that order.
const Duration Duration::s_MaxDuration ZOR_LOAD_ORDER(ZOR_LOAD_DATETIME_CONSTANTS){maxMsFromZero};

namespace
{

// Reads a value through a copy: deriving its fields never writes the shared data.
DateTimeStruct valueOf(const DateTimeData& In_Data)
{
    return In_Data.value();
}

} // namespace

// The handle starts out on the type's default data. The constructors that take numbers delegate
// here and then write through writable(), so the default itself keeps its value.
Duration::Duration() : Object(s_TypeClass.getDefaultData(), AdoptTag{}) {}

Duration::Duration(const Duration& In_Other) : Object(In_Other, TrustedTag{}) {}

Duration::Duration(const uint64_t& In_nMilliseconds) : Duration()
{
    writable().millisecondsFromZero(In_nMilliseconds);
}

Duration::Duration(uint32_t In_nDays, uint32_t In_nHours, uint32_t In_nMinutes, uint32_t In_nSeconds,
                   uint32_t In_nMilliseconds, bool In_bCarry)
    : Duration()
{
    writable().setDuration(In_nDays, In_nHours, In_nMinutes, In_nSeconds, In_nMilliseconds, In_bCarry);
}

Duration::Duration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry) : Duration()
{
    writable().setDuration(In_nDays, In_nMillisecondsFromDay, In_bCarry);
}

Duration::~Duration() = default;

Duration& Duration::operator=(const Duration& In_Other)
{
    Object::operator=(In_Other);
    return *this;
}

const TypeClass& Duration::getType() const
{
    return s_TypeClass;
}

const DateTimeData& Duration::data() const
{
    // A handle may have no data. It then reads as the type's default value, and the read leaves
    // m_pData null.
    const ObjectData* data = m_pData ? m_pData : s_TypeClass.getDefaultData();
    return *static_cast<const DateTimeData*>(data);
}

DateTimeStruct& Duration::writable()
{
    // Changes to the value have to pass through here. With data present, makeUnique() runs before
    // the reference is handed out, otherwise a change would show in other handles on the same
    // data. Without data, initRef() has to supply an object before m_pData is dereferenced.
    if (m_pData)
        makeUnique();
    else
        initRef();
    return static_cast<DateTimeData*>(m_pData)->value();
}

// ---- getters ----

uint32_t Duration::daysFromZero() const
{
    return valueOf(data()).daysFromZero();
}

uint8_t Duration::hours() const
{
    return valueOf(data()).hours();
}

uint8_t Duration::minutes() const
{
    return valueOf(data()).minutes();
}

uint8_t Duration::seconds() const
{
    return valueOf(data()).seconds();
}

uint16_t Duration::milliseconds() const
{
    return valueOf(data()).milliseconds();
}

uint32_t Duration::millisecondsFromDay() const
{
    return valueOf(data()).millisecondsFromDay();
}

uint64_t Duration::millisecondsFromZero() const
{
    return valueOf(data()).millisecondsFromZero();
}

// ---- setters ----

Duration& Duration::hours(uint32_t In_nHours, bool In_bCarry)
{
    // The reference from writable() is used at once and not kept, because a later copy of the
    // handle could share the data again.
    writable().hours(In_nHours, In_bCarry);
    return *this;
}

Duration& Duration::minutes(uint32_t In_nMinutes, bool In_bCarry)
{
    writable().minutes(In_nMinutes, In_bCarry);
    return *this;
}

Duration& Duration::seconds(uint32_t In_nSeconds, bool In_bCarry)
{
    writable().seconds(In_nSeconds, In_bCarry);
    return *this;
}

Duration& Duration::milliseconds(uint32_t In_nMilliseconds, bool In_bCarry)
{
    writable().milliseconds(In_nMilliseconds, In_bCarry);
    return *this;
}

Duration& Duration::millisecondsFromDay(uint32_t In_nMilliseconds, bool In_bCarry)
{
    writable().millisecondsFromDay(In_nMilliseconds, In_bCarry);
    return *this;
}

Duration& Duration::daysFromZero(uint32_t In_nDays)
{
    writable().daysFromZero(In_nDays);
    return *this;
}

Duration& Duration::millisecondsFromZero(const uint64_t& In_nMilliseconds)
{
    writable().millisecondsFromZero(In_nMilliseconds);
    return *this;
}

Duration& Duration::setDuration(uint32_t In_nDays, uint32_t In_nHours, uint32_t In_nMinutes,
                                uint32_t In_nSeconds, uint32_t In_nMilliseconds, bool In_bCarry)
{
    writable().setDuration(In_nDays, In_nHours, In_nMinutes, In_nSeconds, In_nMilliseconds, In_bCarry);
    return *this;
}

Duration& Duration::setDuration(uint32_t In_nDays, uint32_t In_nMillisecondsFromDay, bool In_bCarry)
{
    writable().setDuration(In_nDays, In_nMillisecondsFromDay, In_bCarry);
    return *this;
}

Duration& Duration::setToInvalid()
{
    writable().setToInvalid();
    return *this;
}

DateTimeField::Type Duration::checkDuration() const
{
    return data().value().checkDuration();
}

// ---- arithmetic ----

Duration Duration::operator+(const Duration& In_Other) const
{
    // The copy may share its data with this object. The compound operator detaches it before
    // writing, so this operand stays unchanged.
    Duration result(*this);
    result += In_Other;
    return result;
}

Duration& Duration::operator+=(const Duration& In_Other)
{
    uint64_t other = 0;
    // The other operand is read into a local before this value changes, so adding a duration to
    // itself works: 1500 ms += itself reads 1500 twice and stores 3000.
    const bool otherOk = valueOf(In_Other.data()).tryMillisecondsFromZero(other);
    DateTimeStruct& value = writable();
    uint64_t count = 0;
    // Both counts must be readable. One invalid operand makes the whole result invalid instead of
    // being counted as zero.
    if (otherOk && value.tryMillisecondsFromZero(count))
        value.millisecondsFromZero(count + other);
    else
        value.setToInvalid();
    return *this;
}

Duration Duration::operator-(const Duration& In_Other) const
{
    Duration result(*this);
    result -= In_Other;
    return result;
}

Duration& Duration::operator-=(const Duration& In_Other)
{
    uint64_t other = 0;
    const bool otherOk = valueOf(In_Other.data()).tryMillisecondsFromZero(other);
    DateTimeStruct& value = writable();
    uint64_t count = 0;
    // The counts are unsigned, so the smaller is taken from the larger and the result is the
    // distance between them: 5000 - 2000 and 2000 - 5000 both give 3000.
    if (otherOk && value.tryMillisecondsFromZero(count))
        value.millisecondsFromZero(count > other ? count - other : other - count);
    else
        value.setToInvalid();
    return *this;
}

// ---- text ----

String Duration::format(const char* In_pPattern) const
{
    return data().format(In_pPattern, nullptr, nullptr);
}

int Duration::sformat(const char* In_pPattern, const char* In_pText, uint32_t* Out_pConsumed)
{
    // Called for its effect only: the parser below writes to the whole data object, which must
    // exist and belong to this handle by then.
    writable();
    return static_cast<DateTimeData*>(m_pData)->sformat(In_pPattern, In_pText, Out_pConsumed);
}

} // namespace Zor
