/*
 * Holds one value that can be seen as text or as one of five typed forms, converting on demand and
 * keeping each result. m_nKind tells which form is current: askLocked() parses the text into a
 * typed slot and makes it current, while textLocked() makes the text from the current value.
 * Setters empty everything and then fill one form. Even const methods fill these caches, so they
 * work under m_Lock, and the methods ending in Locked expect the caller to hold it. The non-const
 * getters go through takeForChange(), which leaves only the form about to be changed.
 */
#include <Zor/VariantStringData.h>

#include <Zor/NumberText.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/VariantString.h>

#include "library/LoadOrder.h"

#include <cstdlib>
#include <locale.h>

namespace Zor
{

namespace
{

// The values the const getters answer for a VariantString of another type: the types'
// shared defaults, so that isNull() holds for them.
const Int64 s_nullInt64 ZOR_LOAD_ORDER(ZOR_LOAD_VARIANT_NULL_VALUES){};
const Double s_nullDouble ZOR_LOAD_ORDER(ZOR_LOAD_VARIANT_NULL_VALUES){};
const DateTime s_nullDateTime ZOR_LOAD_ORDER(ZOR_LOAD_VARIANT_NULL_VALUES){};
const Duration s_nullDuration ZOR_LOAD_ORDER(ZOR_LOAD_VARIANT_NULL_VALUES){};
const Uuid s_nullUuid ZOR_LOAD_ORDER(ZOR_LOAD_VARIANT_NULL_VALUES){};

// The answer of getValue when there is no value.
const Object& undefinedValue()
{
    // Built on first use, so it does not depend on the order in which static objects are set up.
    static const Object undefined;
    return undefined;
}

uint8_t bitOf(uint8_t In_nKind)
{
    // Each kind gets its own bit in m_nFailed: kind 3 gives 8. A kind must stay below 8 to fit the
    // byte.
    return static_cast<uint8_t>(1u << In_nKind);
}

// Decimal numbers read with the point as separator, whatever the program's locale is.
locale_t cLocale()
{
    // Created once on the first call and kept, since each parse of a Double needs it.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The text as an integer: signed decimal after a leading '-' (two or more bytes), else
// unsigned in C notation. Every byte must be used.
bool readInteger(const String& In_sText, uint64_t& Out_nBits)
{
    const char* text = In_sText.c_str();
    const uint32_t size = In_sText.size();
    uint32_t consumed = 0;
    // A negative number is kept as its 64-bit pattern: "-1" becomes 0xFFFFFFFFFFFFFFFF. A lone "-"
    // is too short for this branch and goes to the unsigned reader.
    if (size >= 2 && text[0] == '-')
        Out_nBits = static_cast<uint64_t>(convS64(text, 10, &consumed));
    else
        Out_nBits = convU64(text, 0, &consumed);
    // For "12x" only 2 of 3 bytes are used, so it is refused. An empty text would need 0 of 0
    // bytes, which is why askLocked() rules out empty texts before parsing.
    return consumed == size;
}

bool readWholeDouble(const String& In_sText, double& Out_nValue)
{
    const char* text = In_sText.c_str();
    char* end = nullptr;
    Out_nValue = strtod_l(text, &end, cLocale());
    // When nothing could be read, end stays at the start of the text. The length test refuses
    // trailing characters: "1.5 " uses 3 of 4 bytes. Leading white space passes, because strtod_l
    // skips it.
    return end != text && static_cast<uint32_t>(end - text) == In_sText.size();
}

} // namespace

VariantStringData::VariantStringData() : ObjectData(1), m_bTextMade(false), m_nKind(KindNone), m_nFailed(0) {}

VariantStringData::VariantStringData(const VariantStringData& In_Other)
    : ObjectData(In_Other), m_bTextMade(false), m_nKind(KindNone), m_nFailed(0)
{
    // The source may be shared: other threads may be filling its caches right now.
    std::lock_guard<std::mutex> guard(In_Other.m_Lock);
    // The failure bits and parsed slots come along with the text, so the copy does not repeat
    // parses the source has already tried.
    m_sText = In_Other.m_sText;
    m_bTextMade = In_Other.m_bTextMade;
    m_nKind = In_Other.m_nKind;
    m_nFailed = In_Other.m_nFailed;
    m_Int64 = In_Other.m_Int64;
    m_Double = In_Other.m_Double;
    m_DateTime = In_Other.m_DateTime;
    m_Duration = In_Other.m_Duration;
    m_Uuid = In_Other.m_Uuid;
    m_Other = In_Other.m_Other;
}

VariantStringData::~VariantStringData() = default;

ObjectData* VariantStringData::getCopy() const
{
    return new VariantStringData(*this);
}

const TypeClass& VariantStringData::getType() const
{
    return VariantString::s_TypeClass;
}

int VariantStringData::_compare(const ObjectData& In_Other) const
{
    const VariantStringData& other = static_cast<const VariantStringData&>(In_Other);
    // One lock at a time: two threads comparing a with b and b with a must not deadlock.
    Object mine, theirs;
    String myText, theirText;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Value and text are taken out as local copies, so the comparison below runs with neither
        // lock held.
        mine = valueLocked();
        myText = textLocked();
    }
    {
        std::lock_guard<std::mutex> guard(other.m_Lock);
        theirs = other.valueLocked();
        theirText = other.textLocked();
    }
    // Values are compared as such only if neither side is currently a text; otherwise both sides
    // are compared by their texts. A text that an earlier isInt64() managed to read counts as an
    // Int64 here, because askLocked() made that the current value.
    if (!mine.isDataInstanceOf(String::s_TypeClass) && !theirs.isDataInstanceOf(String::s_TypeClass))
        return mine.compare(theirs);
    return myText.compare(theirText);
}

void VariantStringData::toDebugString(String& Out_sText) const
{
    Object value;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // Copied out so that the value's own toDebugString() runs without this lock.
        value = valueLocked();
    }
    Out_sText += "Value: ";
    Out_sText += value.toDebugString();
}

String VariantStringData::toString() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return textLocked();
}

bool VariantStringData::fromString(const String& In_sText)
{
    setString(In_sText);
    return true;
}

bool VariantStringData::isNullData() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The text is looked at directly and not through textLocked(), so the question does not cause
    // a text to be made.
    return m_sText.isEmpty() && valueLocked().isNull();
}

uint32_t VariantStringData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    // Only the current value counts, here and in Write(). A text that has since been read as a
    // number is therefore measured and written as that number.
    return GetByteLengthByID(getValue(), In_pFormat);
}

bool VariantStringData::Write(ObjectsByteFormat* In_pFormat) const
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    return level && WriteByID(getValue(), In_pFormat);
}

bool VariantStringData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    Object value;
    // The level is tested before any reading, and the value goes into a local, so a failure leaves
    // this object as it was.
    if (!level || !ReadByID(value, In_pFormat))
        return false;
    // storeLocked() has no branch for String and would file it under m_Other; setString() makes it
    // the text form proper.
    if (value.isDataInstanceOf(String::s_TypeClass))
    {
        String text;
        static_cast<Object&>(text) = value;
        setString(text);
    }
    else
        setValue(value);
    return true;
}

VariantStringData& VariantStringData::setDateTime(const DateTime& In_Value)
{
    return setValue(In_Value);
}

VariantStringData& VariantStringData::setDouble(const Double& In_Value)
{
    return setValue(In_Value);
}

VariantStringData& VariantStringData::setDuration(const Duration& In_Value)
{
    return setValue(In_Value);
}

VariantStringData& VariantStringData::setInt64(const Int64& In_Value)
{
    return setValue(In_Value);
}

VariantStringData& VariantStringData::setUuid(const Uuid& In_Value)
{
    return setValue(In_Value);
}

VariantStringData& VariantStringData::setValue(const Object& In_Value)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The old forms have to go first, because storeLocked() fills one slot and clears none.
    resetLocked();
    storeLocked(In_Value);
    return *this;
}

VariantStringData& VariantStringData::setString(const String& In_sText)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    resetLocked();
    m_sText = In_sText;
    // The given text is the value itself, so textLocked() has nothing to make.
    m_bTextMade = true;
    m_nKind = KindText;
    return *this;
}

bool VariantStringData::isInt64() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // A successful question changes the current kind: after setString("42"), isInt64() makes
    // getValue() return an Int64 instead of a String. The other type questions work the same way.
    return askLocked(KindInt64);
}

bool VariantStringData::isDouble() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDouble);
}

bool VariantStringData::isDateTime() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDateTime);
}

bool VariantStringData::isDuration() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDuration);
}

bool VariantStringData::isUuid() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindUuid);
}

const Object& VariantStringData::getValue() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return valueLocked();
}

const TypeClass& VariantStringData::Get() const
{
    return getValue().getDataType();
}

const Int64& VariantStringData::getInt64() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // Unlike the non-const getter this one does not throw; a value that cannot be read gives the
    // shared null object.
    return askLocked(KindInt64) ? *m_Int64 : s_nullInt64;
}

const Double& VariantStringData::getDouble() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDouble) ? *m_Double : s_nullDouble;
}

const DateTime& VariantStringData::getDateTime() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDateTime) ? *m_DateTime : s_nullDateTime;
}

const Duration& VariantStringData::getDuration() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindDuration) ? *m_Duration : s_nullDuration;
}

const Uuid& VariantStringData::getUuid() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return askLocked(KindUuid) ? *m_Uuid : s_nullUuid;
}

Int64& VariantStringData::getInt64()
{
    // This leaves the Int64 as the only form, so a text asked for after the caller's change is
    // made from the changed number.
    takeForChange(KindInt64, "not a valid Int64 in VariantStringData::getInt64()");
    return *m_Int64;
}

Double& VariantStringData::getDouble()
{
    takeForChange(KindDouble, "not a valid Double in VariantStringData::getDouble()");
    return *m_Double;
}

DateTime& VariantStringData::getDateTime()
{
    takeForChange(KindDateTime, "not a valid DateTime in VariantStringData::getDateTime()");
    return *m_DateTime;
}

Duration& VariantStringData::getDuration()
{
    takeForChange(KindDuration, "not a valid Duration in VariantStringData::getDuration()");
    return *m_Duration;
}

Uuid& VariantStringData::getUuid()
{
    takeForChange(KindUuid, "not a valid Uuid in VariantStringData::getUuid()");
    return *m_Uuid;
}

const String& VariantStringData::getString() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return textLocked();
}

const Int64& VariantStringData::nullInt64()
{
    // The same object that the const getInt64() returns when there is no such value.
    return s_nullInt64;
}

const Double& VariantStringData::nullDouble()
{
    return s_nullDouble;
}

const DateTime& VariantStringData::nullDateTime()
{
    return s_nullDateTime;
}

const Duration& VariantStringData::nullDuration()
{
    return s_nullDuration;
}

const Uuid& VariantStringData::nullUuid()
{
    return s_nullUuid;
}

// Answers from the cheapest source first: the current kind, then a slot filled earlier, then a
// remembered failure, and only then a parse. For the text "1.5", asking for Int64 fails and sets
// its bit, while asking for Double fills that slot and makes it current. Slots filled earlier
// stay, so switching back to one needs no new parse.
bool VariantStringData::askLocked(Kind In_nKind) const
{
    if (m_nKind == In_nKind)
        return true;
    if (!hasSlotLocked(In_nKind))
    {
        if (m_nFailed & bitOf(In_nKind))
            return false;
        // textLocked() has to run before parseLocked(), which reads m_sText directly. It also
        // means that one typed form is turned into another by way of its text.
        if (textLocked().isEmpty() || !parseLocked(In_nKind))
        {
            // The bit holds until resetLocked(), which is sound because the text stays the same
            // until then.
            m_nFailed = static_cast<uint8_t>(m_nFailed | bitOf(In_nKind));
            return false;
        }
    }
    // The parsed value becomes the current one; the text stays as it was.
    m_nKind = In_nKind;
    return true;
}

// Fills the slot of the asked kind only when the whole parse succeeds, and leaves m_nKind to
// askLocked().
bool VariantStringData::parseLocked(Kind In_nKind) const
{
    const String& text = m_sText;
    switch (In_nKind)
    {
    case KindInt64:
    {
        uint64_t bits = 0;
        if (!readInteger(text, bits))
            return false;
        m_Int64.emplace(bits);
        return true;
    }
    case KindDouble:
    {
        double value = 0;
        if (!readWholeDouble(text, value))
            return false;
        m_Double.emplace(value);
        return true;
    }
    case KindDateTime:
    {
        DateTime value;
        // A result below 1 counts as unreadable, and the local value is dropped without touching
        // the slot.
        if (value.sformat(nullptr, text.c_str()) < 1)
            return false;
        m_DateTime.emplace(value);
        return true;
    }
    case KindDuration:
    {
        Duration value;
        if (value.sformat(nullptr, text.c_str()) < 1)
            return false;
        m_Duration.emplace(value);
        return true;
    }
    case KindUuid:
    {
        Uuid value;
        if (!value.fromString(text))
            return false;
        m_Uuid.emplace(value);
        return true;
    }
    default:
        return false;
    }
}

bool VariantStringData::hasSlotLocked(Kind In_nKind) const
{
    switch (In_nKind)
    {
    case KindInt64:
        return m_Int64.has_value();
    case KindDouble:
        return m_Double.has_value();
    case KindDateTime:
        return m_DateTime.has_value();
    case KindDuration:
        return m_Duration.has_value();
    case KindUuid:
        return m_Uuid.has_value();
    default:
        return false;
    }
}

const String& VariantStringData::textLocked() const
{
    if (!m_bTextMade)
    {
        // Made once from the current value and then kept through changes of kind. A text that was
        // set as "0x10" therefore stays "0x10" after being read as an Int64.
        m_sText = valueLocked().toString();
        m_bTextMade = true;
    }
    return m_sText;
}

const Object& VariantStringData::valueLocked() const
{
    // The slots are dereferenced without a test. This relies on m_nKind naming a typed slot only
    // once it is filled, an order that askLocked() and storeLocked() both keep.
    switch (m_nKind)
    {
    case KindText:
        return m_sText;
    case KindOther:
        return m_Other;
    case KindInt64:
        return *m_Int64;
    case KindDouble:
        return *m_Double;
    case KindDateTime:
        return *m_DateTime;
    case KindDuration:
        return *m_Duration;
    case KindUuid:
        return *m_Uuid;
    default:
        return undefinedValue();
    }
}

// Everything has to be emptied together: a slot left over would let askLocked() return the old
// value, and a failure bit left over would refuse a new text unread.
void VariantStringData::resetLocked()
{
    m_sText = String();
    m_bTextMade = false;
    m_nKind = KindNone;
    m_nFailed = 0;
    m_Int64.reset();
    m_Double.reset();
    m_DateTime.reset();
    m_Duration.reset();
    m_Uuid.reset();
    m_Other = Object();
}

void VariantStringData::storeLocked(const Object& In_Value)
{
    const TypeClass& type = In_Value.getDataType();
    if (type.isInstanceOf(Int64::s_TypeClass))
    {
        // The slot is created first and then assigned through its Object base, as In_Value is
        // known only as an Object. The type test above is what makes this assignment fit; the
        // branches below follow the same pattern.
        m_Int64.emplace();
        static_cast<Object&>(*m_Int64) = In_Value;
        m_nKind = KindInt64;
    }
    else if (type.isInstanceOf(Double::s_TypeClass))
    {
        m_Double.emplace();
        static_cast<Object&>(*m_Double) = In_Value;
        m_nKind = KindDouble;
    }
    else if (type.isInstanceOf(Duration::s_TypeClass))
    {
        m_Duration.emplace();
        static_cast<Object&>(*m_Duration) = In_Value;
        m_nKind = KindDuration;
    }
    else if (type.isInstanceOf(DateTime::s_TypeClass))
    {
        m_DateTime.emplace();
        static_cast<Object&>(*m_DateTime) = In_Value;
        m_nKind = KindDateTime;
    }
    else if (type.isInstanceOf(Uuid::s_TypeClass))
    {
        m_Uuid.emplace();
        static_cast<Object&>(*m_Uuid) = In_Value;
        m_nKind = KindUuid;
    }
    else if (!In_Value.isUndefined())
    {
        m_Other = In_Value;
        m_nKind = KindOther;
    }
}

Object& VariantStringData::takeForChange(Kind In_nKind, const char* In_pError)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    // The throw comes before anything is reset, so a failed request leaves text and value in
    // place.
    if (!askLocked(In_nKind))
        throw In_pError;
    // The caller may change the value: what was made or parsed from the text no longer holds.
    Object value = valueLocked();
    // The local copy above is needed because this empties the very slot the value came from.
    resetLocked();
    storeLocked(value);
    // The typed getters ignore this result and dereference their own slot, so storeLocked() has to
    // fill the same slot that askLocked() found.
    return const_cast<Object&>(valueLocked());
}

} // namespace Zor
