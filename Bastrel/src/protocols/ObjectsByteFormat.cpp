/*
 * Turns objects into bytes and back on top of a buffered stream. An element travels either with a
 * 4-byte stream ID in front, handled by the ObjectData functions at the end, or untagged, in which
 * case SetObjectData must have named the element type before reading. Reads are bounded by a byte
 * budget that an open ReadWindow sets and readData uses up, and list counts are checked against it
 * before elements are read. Containers create a Nesting first, which limits the depth and opens a
 * window when none is open.
 */
#include <Zor/ObjectsByteFormat.h>

#include <Zor/TypeClass.h>

#include "library/LoadOrder.h"

#include <algorithm>

namespace Zor
{

TypeClass ObjectsByteFormat::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_MESSAGE_TYPES){
    "ObjectsByteFormat", &ByteBufferStream::s_TypeClass, nullptr, 0};

ObjectsByteFormat::ObjectsByteFormat(ByteStream* In_pLower, unsigned long In_nBufferSize,
                                     uint32_t In_nContextNumber, const String& In_sCharset)
    : ObjectsByteFormat(In_pLower, In_nContextNumber, 0, nullptr, In_nBufferSize, In_sCharset)
{
}

ObjectsByteFormat::ObjectsByteFormat(ByteStream* In_pLower, uint32_t In_nContextNumber,
                                     uint64_t In_nContextValue, void* In_pContextPointer,
                                     unsigned long In_nBufferSize, const String& In_sCharset)
    : ByteBufferStream(In_pLower, In_nBufferSize), m_nContextNumber(In_nContextNumber),
      m_nContextValue(In_nContextValue), m_pContextPointer(In_pContextPointer), m_sCharset(In_sCharset),
      m_pElementData(nullptr), m_pProtocol(nullptr), m_nReadLimit(DefaultReadLimit), m_nBudget(0),
      m_bWindow(false), m_nNesting(0), m_nEmptyLeft(MaxEmptyItems)
{
}

// Budget, window, depth and the allowance for empty items describe a read in progress, so a copy
// starts with fresh ones instead of taking them over.
ObjectsByteFormat::ObjectsByteFormat(const ObjectsByteFormat& In_Other)
    : ByteBufferStream(In_Other), m_pProtocol(nullptr), m_nBudget(0), m_bWindow(false), m_nNesting(0),
      m_nEmptyLeft(MaxEmptyItems)
{
    copyFields(In_Other);
}

ObjectsByteFormat::ObjectsByteFormat(ObjectsByteFormat&& In_Other) : ObjectsByteFormat(In_Other) {}

ObjectsByteFormat& ObjectsByteFormat::operator=(const ObjectsByteFormat& In_Other)
{
    if (this != &In_Other)
    {
        ByteBufferStream::operator=(In_Other);
        copyFields(In_Other);
    }
    return *this;
}

ObjectsByteFormat& ObjectsByteFormat::operator=(ObjectsByteFormat&& In_Other)
{
    return *this = static_cast<const ObjectsByteFormat&>(In_Other);
}

ObjectsByteFormat::~ObjectsByteFormat() = default;

void ObjectsByteFormat::copyFields(const ObjectsByteFormat& In_Other)
{
    // The protocol link is not copied: the protocol knows (and clears) only the format it is
    // attached to, so a copy would keep a pointer to a protocol that may be gone.
    m_State = In_Other.m_State;
    m_nContextNumber = In_Other.m_nContextNumber;
    m_nContextValue = In_Other.m_nContextValue;
    m_pContextPointer = In_Other.m_pContextPointer;
    m_sCharset = In_Other.m_sCharset;
    m_pElementData = In_Other.m_pElementData;
    m_nReadLimit = In_Other.m_nReadLimit;
}

const TypeClass& ObjectsByteFormat::getType() const
{
    return s_TypeClass;
}

uint32_t ObjectsByteFormat::GetByteLength(const Object& In_Object)
{
    return In_Object.m_pData ? In_Object.m_pData->GetByteLength(this) : 0;
}

bool ObjectsByteFormat::Write(const Object& In_Object)
{
    // A handle without data writes nothing and still succeeds, which agrees with the length 0 that
    // GetByteLength reports for it.
    return In_Object.m_pData ? In_Object.m_pData->Write(this) : true;
}

bool ObjectsByteFormat::Read(Object& Out_Object)
{
    // The bytes are read into the handle's present kind of data. No ID is taken from the stream,
    // so the caller must pass a handle of the type that was written.
    Out_Object.initRef();
    // Containers count their own nesting.
    return Out_Object.m_pData && Out_Object.m_pData->Read(this);
}

bool ObjectsByteFormat::WriteElement(const Object& In_Element)
{
    // Writer and reader must agree on this state: the untagged branch leaves out the 4-byte ID
    // that ReadByID would expect.
    if (!isState(StateUntaggedVectors))
        return ObjectData::WriteByID(In_Element, this);
    return In_Element.m_pData ? In_Element.m_pData->Write(this) : true;
}

uint32_t ObjectsByteFormat::GetElementLength(const Object& In_Element)
{
    // Takes the same branches as WriteElement, so the announced length fits the bytes written: an
    // empty handle counts 4 when tagged and 0 when untagged.
    if (!isState(StateUntaggedVectors))
        return ObjectData::GetByteLengthByID(In_Element, this);
    return In_Element.m_pData ? In_Element.m_pData->GetByteLength(this) : 0;
}

bool ObjectsByteFormat::ReadElement(Object& Out_Element)
{
    if (!isState(StateUntaggedVectors))
        return ObjectData::ReadByID(Out_Element, this);
    if (!m_pElementData)
        return false;
    // adopt() puts the data into the handle without a type check, so a prototype that does not fit
    // has to be refused here.
    if (!m_pElementData->getType().isInstanceOf(Out_Element.getType()))
        return false;
    if (m_pElementData->GetByteLength(this) == 0)
    {
        // An element whose byte form is empty (a map, a time zone) takes nothing from the stream
        // and always reads as the type's default: it shares that, and is counted instead.
        if (!chargeEmptyItem())
            return false;
        Out_Element.secure_assignData(m_pElementData);
        return true;
    }
    // The prototype is the type's shared default data, so the bytes are read into a copy. The copy
    // is released on failure and on an exception, and Out_Element keeps its former data until
    // adopt() runs after a complete read.
    ObjectData* copy = m_pElementData->getCopy();
    if (!copy)
        return false;
    try
    {
        if (!copy->Read(this))
        {
            copy->release();
            return false;
        }
    }
    catch (...)
    {
        copy->release();
        throw;
    }
    adopt(Out_Element, copy);
    return true;
}

bool ObjectsByteFormat::ReadListCount(uint32_t& Out_nCount)
{
    uint64_t count = 0;
    if (!readNumber(count, 4))
        return false;
    // Least number of bytes one element takes; a tagged one has at least its ID. With 100 bytes of
    // budget a count of 25 passes and 26 is refused.
    uint32_t least = 4;
    if (isState(StateUntaggedVectors))
    {
        if (!m_pElementData)
        {
            // Without an element type only an empty list reads.
            if (count != 0)
                return false;
            Out_nCount = 0;
            return true;
        }
        // For untagged elements the byte length of the type's default data serves as the least
        // size.
        least = m_pElementData->GetByteLength(this);
    }
    if (!mayFollow(count, least))
        return false;
    Out_nCount = static_cast<uint32_t>(count);
    return true;
}

void ObjectsByteFormat::adopt(Object& Out_Object, ObjectData* In_pData)
{
    // The new data's one use passes to the handle; the handle's former data is released.
    ObjectData* old = Out_Object.m_pData;
    // The handle is switched before the old data is released, so it does not point at released
    // data while that runs.
    Out_Object.m_pData = In_pData;
    if (old)
        old->release();
}

void ObjectsByteFormat::SetObjectData(const TypeClass& In_Type)
{
    // The default data of the type becomes the prototype that ReadElement copies. If the type has
    // none, the pointer is null, and untagged reading then accepts empty lists alone.
    m_pElementData = In_Type.getDefaultData();
}

bool ObjectsByteFormat::mayFollow(uint64_t In_nCount, uint32_t In_nMinBytes) const
{
    // Elements without bytes cannot be limited by the budget, so they are limited by number. This
    // is just the test; ReadElement charges each one.
    if (In_nMinBytes == 0)
        return In_nCount <= m_nEmptyLeft;
    // Outside a window the whole read limit counts as budget. Dividing the budget avoids the
    // overflow that multiplying count and size could cause.
    const uint64_t budget = m_bWindow ? m_nBudget : m_nReadLimit;
    return In_nCount <= budget / In_nMinBytes;
}

bool ObjectsByteFormat::chargeEmptyItem()
{
    // The allowance is shared by everything read inside one outermost window, so splitting empty
    // elements over many nested lists gains nothing.
    if (m_nEmptyLeft == 0)
        return false;
    --m_nEmptyLeft;
    return true;
}

unsigned long ObjectsByteFormat::readData(void* Out_pBuffer, unsigned long In_nLength, int In_nMode)
{
    // Mode 1, with which XMLProtocol::peekFormat looks ahead, leaves the budget alone.
    if (In_nMode == 1 || !m_bWindow)
        return ByteBufferStream::readData(Out_pBuffer, In_nLength, In_nMode);
    // A request beyond the budget is shortened: with 10 bytes left, asking for 16 reads at most
    // 10. At 0 the lower stream is not touched, and a failed read is not charged.
    const unsigned long length = static_cast<unsigned long>(std::min<uint64_t>(In_nLength, m_nBudget));
    if (length == 0)
        return 0;
    const unsigned long read = ByteBufferStream::readData(Out_pBuffer, length, In_nMode);
    if (read != Failed)
        m_nBudget -= std::min(read, length);
    return read;
}

// ---- ReadWindow ----

ObjectsByteFormat::ReadWindow::ReadWindow(ObjectsByteFormat* In_pFormat, uint64_t In_nBytes)
    : m_pFormat(In_pFormat), m_bOuter(In_pFormat->m_bWindow), m_nOuterBudget(In_pFormat->m_nBudget)
{
    // Inner windows must not refill the allowance, otherwise each nested list would get the full
    // number again.
    if (!m_bOuter)
        m_pFormat->m_nEmptyLeft = MaxEmptyItems;
    // An inner window can narrow the outer budget but not widen it: with 50 bytes left outside,
    // asking for 80 gives 50 and asking for 20 gives 20.
    m_pFormat->m_nBudget = m_bOuter ? std::min(m_nOuterBudget, In_nBytes) : In_nBytes;
    m_nStart = m_pFormat->m_nBudget;
    m_pFormat->m_bWindow = true;
}

ObjectsByteFormat::ReadWindow::~ReadWindow()
{
    // Taken before the budget is restored below. If the outer window had 50 bytes and 12 were used
    // inside, it goes on with 38; after the outermost window the budget is 0.
    const uint64_t used = consumed();
    m_pFormat->m_bWindow = m_bOuter;
    m_pFormat->m_nBudget = m_bOuter ? m_nOuterBudget - used : 0;
}

// ---- Nesting ----

ObjectsByteFormat::Nesting::Nesting(ObjectsByteFormat* In_pFormat)
    : m_pFormat(In_pFormat), m_bAllowed(In_pFormat->m_nNesting < MaxNesting)
{
    // Counted even when this level is refused, because the destructor counts down in either case.
    // m_bAllowed was set from the depth before this step, so the caller must test the object
    // before it goes on.
    ++m_pFormat->m_nNesting;
    // The outermost level opens a window with the read limit, so a container read without an
    // explicit ReadWindow is bounded too.
    if (!m_pFormat->m_bWindow)
        m_Window.emplace(m_pFormat, m_pFormat->m_nReadLimit);
}

ObjectsByteFormat::Nesting::~Nesting()
{
    // The window is closed while the level still counts, which undoes the constructor's steps in
    // reverse order.
    m_Window.reset();
    --m_pFormat->m_nNesting;
}

// ---- tagged values (statics of ObjectData) ----

bool ObjectData::WriteByID(const Object& In_Object, ObjectsByteFormat* In_pFormat)
{
    const ObjectData* data = In_Object.m_pData;
    // ID 0 stands for an empty handle. Data whose type has stream ID 0 is written the same way, so
    // it reads back as empty.
    const uint32_t id = data ? data->getType().getStreamID() : 0;
    if (!In_pFormat->writeNumber(id, 4))
        return false;
    return id == 0 || data->Write(In_pFormat);
}

bool ObjectData::ReadByID(Object& Out_Object, ObjectsByteFormat* In_pFormat)
{
    uint64_t id = 0;
    if (!In_pFormat->readNumber(id, 4))
        return false;
    if (id == 0)
    {
        Out_Object.clearRef();
        return true;
    }
    const TypeClass* type = TypeClass::getClassByStreamID(static_cast<uint32_t>(id));
    // A typed handle (a String, a Section value) cannot hold another type: refused, not thrown.
    if (!type || !type->getDefaultData() || !type->isInstanceOf(Out_Object.getType()))
        return false;
    // The ID selects the type, and a copy of its default data receives the bytes. Out_Object
    // changes only after the copy has been read completely.
    ObjectData* copy = type->getDefaultData()->getCopy();
    if (!copy)
        return false;
    try
    {
        if (!copy->Read(In_pFormat))
        {
            copy->release();
            return false;
        }
    }
    catch (...)
    {
        copy->release();
        throw;
    }
    ObjectsByteFormat::adopt(Out_Object, copy);
    return true;
}

uint32_t ObjectData::GetByteLengthByID(const Object& In_Object, ObjectsByteFormat* In_pFormat)
{
    const ObjectData* data = In_Object.m_pData;
    // Same rule as WriteByID: ID 0 is followed by no data. Data of 10 bytes with a nonzero ID
    // gives 14.
    if (!data || data->getType().getStreamID() == 0)
        return 4;
    return 4 + data->GetByteLength(In_pFormat);
}

} // namespace Zor
