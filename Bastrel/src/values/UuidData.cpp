/*
 * Holds one identifier value together with a text form that is built only when asked for.
 * Functions that change the value empty the text or replace it with a matching one, and toString()
 * and GetName() call syncTextHelper() to fill it. Since these are const and the data may be
 * shared, one lock common to all identifiers guards the text. The byte form is a fixed 16 bytes
 * with the first three fields low byte first.
 */
#include <Zor/UuidData.h>

#include <Zor/LockGuard.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/RecursiveLock.h>
#include <Zor/Uuid.h>

#include "library/LoadOrder.h"

#include <cstring>

namespace Zor
{

// The DefaultTag constructor copies this string while Uuid::s_TypeClass is being initialized in
// another source file, so it has to be constructed before that.
const String UuidData::s_NullString ZOR_LOAD_ORDER(ZOR_LOAD_UUID_NULL_TEXT){
    "00000000-0000-0000-0000-000000000000"};

namespace
{

// Guards the text caches of all identifiers: const operations fill them in shared data.
// Built on first use and never destroyed, so it outlives every identifier.
RecursiveLock& textLock()
{
    // Has to be recursive: toString() and GetName() hold it while syncTextHelper() takes it again.
    static RecursiveLock* lock = new RecursiveLock();
    return *lock;
}

// True when a parsed 36-character text is already the canonical (lower-case) form.
bool isCanonicalText(const String& In_sText)
{
    // Reads 36 characters without a length test, so the caller checks the size first.
    const char* text = In_sText.c_str();
    for (uint32_t i = 0; i < 36; ++i)
    {
        if (text[i] >= 'A' && text[i] <= 'F')
            return false;
    }
    return true;
}

} // namespace

UuidData::UuidData() : ObjectData(1) {}

UuidData::UuidData(const UuidStruct& In_Uuid) : ObjectData(1), m_Uuid(In_Uuid) {}

// The text is not copied: the new object builds its own when needed, and In_Other's text is not
// read without the lock.
UuidData::UuidData(const UuidData& In_Other) : ObjectData(In_Other), m_Uuid(In_Other.m_Uuid) {}

UuidData::UuidData(DefaultTag) : ObjectData(1), m_sText(s_NullString) {}

UuidData::~UuidData() = default;

ObjectData* UuidData::getCopy() const
{
    return new UuidData(*this);
}

const TypeClass& UuidData::getType() const
{
    return Uuid::s_TypeClass;
}

int UuidData::_compare(const ObjectData& In_Other) const
{
    return m_Uuid.compare(static_cast<const UuidData&>(In_Other).m_Uuid);
}

void UuidData::toDebugString(String& Out_sText) const
{
    Out_sText += '"';
    Out_sText += toString();
    Out_sText += '"';
}

String UuidData::toString() const
{
    LockGuard guard(textLock());
    syncTextHelper();
    return m_sText;
}

bool UuidData::fromString(const String& In_sText)
{
    LockGuard guard(textLock());
    unsigned int consumed = 0;
    // A shorter text is refused unparsed, and any failure leaves the null value with an empty
    // text. A 38-character text in braces parses, but its text is rebuilt later without them.
    if (In_sText.size() < 36 || !m_Uuid.fromString(In_sText.c_str(), consumed))
    {
        m_Uuid.setNullData();
        m_sText = String();
        return false;
    }
    // Ids are keyed by their text elsewhere, so only the lower-case form may be kept as it came.
    if (In_sText.size() == 36 && isCanonicalText(In_sText))
        m_sText = In_sText;
    else
        m_sText = String();
    return true;
}

bool UuidData::isNullData() const
{
    return m_Uuid.isNullData();
}

const char* UuidData::GetName() const
{
    LockGuard guard(textLock());
    syncTextHelper();
    // The pointer leads into m_sText, so it is good only until the identifier changes or is
    // destroyed.
    return m_sText.c_str();
}

uint32_t UuidData::GetByteLength(ObjectsByteFormat*) const
{
    return 16;
}

bool UuidData::Write(ObjectsByteFormat* In_pFormat) const
{
    uint8_t bytes[16];
    toBytes(bytes);
    return In_pFormat->writeBytes(bytes, sizeof(bytes));
}

bool UuidData::Read(ObjectsByteFormat* In_pFormat)
{
    uint8_t bytes[16];
    // A failed read returns before fromBytes(), so the old value stays.
    if (!In_pFormat->readBytes(bytes, sizeof(bytes)))
        return false;
    fromBytes(bytes);
    return true;
}

void UuidData::toBytes(uint8_t* Out_pBytes) const
{
    // Low byte first: data1 0x11223344 is stored as 44 33 22 11, while UuidStruct::get() gives 11
    // 22 33 44. data4 is plain bytes and keeps its order.
    const uint32_t d1 = m_Uuid.data1;
    Out_pBytes[0] = static_cast<uint8_t>(d1);
    Out_pBytes[1] = static_cast<uint8_t>(d1 >> 8);
    Out_pBytes[2] = static_cast<uint8_t>(d1 >> 16);
    Out_pBytes[3] = static_cast<uint8_t>(d1 >> 24);
    Out_pBytes[4] = static_cast<uint8_t>(m_Uuid.data2);
    Out_pBytes[5] = static_cast<uint8_t>(m_Uuid.data2 >> 8);
    Out_pBytes[6] = static_cast<uint8_t>(m_Uuid.data3);
    Out_pBytes[7] = static_cast<uint8_t>(m_Uuid.data3 >> 8);
    std::memcpy(Out_pBytes + 8, m_Uuid.data4, 8);
}

void UuidData::fromBytes(const uint8_t* In_pBytes)
{
    m_Uuid.data1 = uint32_t(In_pBytes[0]) | (uint32_t(In_pBytes[1]) << 8) | (uint32_t(In_pBytes[2]) << 16) |
                   (uint32_t(In_pBytes[3]) << 24);
    m_Uuid.data2 = static_cast<uint16_t>(In_pBytes[4] | (In_pBytes[5] << 8));
    m_Uuid.data3 = static_cast<uint16_t>(In_pBytes[6] | (In_pBytes[7] << 8));
    std::memcpy(m_Uuid.data4, In_pBytes + 8, 8);
    clearText();
}

void UuidData::set(const UuidStruct& In_Uuid)
{
    m_Uuid = In_Uuid;
    clearText();
}

void UuidData::set(uint32_t In_nData1, uint16_t In_nData2, uint16_t In_nData3, uint8_t In_b0, uint8_t In_b1,
                   uint8_t In_b2, uint8_t In_b3, uint8_t In_b4, uint8_t In_b5, uint8_t In_b6, uint8_t In_b7)
{
    m_Uuid.set(In_nData1, In_nData2, In_nData3, In_b0, In_b1, In_b2, In_b3, In_b4, In_b5, In_b6, In_b7);
    clearText();
}

void UuidData::set(const unsigned char* In_pBytes)
{
    m_Uuid.set(In_pBytes);
    clearText();
}

void UuidData::set(uint64_t In_nHi, uint64_t In_nLo)
{
    m_Uuid.set(In_nHi, In_nLo);
    clearText();
}

void UuidData::generate(int)
{
    m_Uuid.create();
    clearText();
}

void UuidData::syncTextHelper() const
{
    LockGuard guard(textLock());
    if (m_Uuid.isNullData())
    {
        if (m_sText.isEmpty())
            m_sText = s_NullString;
        return;
    }
    // The zero text is stale once the value is not null, so it is replaced just like an empty one.
    if (m_sText.isEmpty() || m_sText == s_NullString)
    {
        char text[37];
        m_Uuid.toString(text);
        m_sText = String(text, 36);
    }
}

void UuidData::clearText()
{
    LockGuard guard(textLock());
    m_sText = String();
}

} // namespace Zor
