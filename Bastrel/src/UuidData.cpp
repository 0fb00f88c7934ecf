/*
 * Keeps an identifier as a 16-byte value plus a cached text that is built when asked for. The
 * set() overloads and generate() change the value and then empty the cache; toString() and
 * GetName() have syncTextHelper() fill it again. Comparison uses the value alone.
 */
#include <Zor/UuidData.h>

#include <Zor/LockGuard.h>
#include <Zor/RecursiveLock.h>
#include <Zor/Uuid.h>

#include "LoadOrder.h"

#include <cstring>

namespace Zor
{

const String UuidData::s_NullString ZOR_LOAD_ORDER(ZOR_LOAD_UUID_NULL_TEXT){
    "00000000-0000-0000-0000-000000000000"};

namespace
{

// Guards the text caches of all identifiers: const operations fill them in shared data.
// Built on first use and never destroyed, so it outlives every identifier.
RecursiveLock& textLock()
{
    static RecursiveLock* lock = new RecursiveLock();
    return *lock;
}

// True when a parsed 36-character text is already the canonical (lower-case) form.
bool isCanonicalText(const String& In_sText)
{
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

// The cached text is not copied; the copy builds its own on demand, so the lock isn't needed here.
UuidData::UuidData(const UuidData& In_Other) : ObjectData(In_Other), m_Uuid(In_Other.m_Uuid) {}

// Copies s_NullString, which must exist by then: its load priority 1024 comes before the 1025 of
// the identifier type.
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
    // syncTextHelper() takes this lock again, so it must be recursive. Holding it here too keeps
    // the text from being cleared between filling and copying.
    LockGuard guard(textLock());
    syncTextHelper();
    return m_sText;
}

bool UuidData::fromString(const String& In_sText)
{
    LockGuard guard(textLock());
    unsigned int consumed = 0;
    // The size test comes first, so the parser is not handed fewer than 36 characters. A longer
    // text passes if the parser accepts it, but is not cached.
    if (In_sText.size() < 36 || !m_Uuid.fromString(In_sText.c_str(), consumed))
    {
        // A failed parse leaves the null identifier, not the former value.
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
    // Points into the cached text, so it must not be used after a call that replaces or clears
    // that text.
    return m_sText.c_str();
}

uint32_t UuidData::GetByteLength(ObjectsByteFormat*) const
{
    return 16;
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
    // The null text can't belong to a value that isn't null, so it counts as an empty cache.
    if (m_sText.isEmpty() || m_sText == s_NullString)
    {
        // 32 hex digits, 4 hyphens and the terminating zero.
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
