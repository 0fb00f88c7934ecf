/*
 * Holds a set's elements in an ordered tree without duplicates and supplies the copy, order and
 * byte form of that tree. The byte form is a 4-byte count followed by the elements in tree order.
 * Write() produces it, GetByteLength() sizes it and Read() takes it apart.
 */
#include <Zor/SetData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/Set.h>
#include <Zor/String.h>

namespace Zor
{

SetData::SetData() : ObjectData(1) {}

SetData::SetData(const SetData& In_Other) : ObjectData(In_Other), m_Tree(In_Other.m_Tree) {}

SetData::~SetData() = default;

ObjectData* SetData::getCopy() const
{
    return new SetData(*this);
}

const TypeClass& SetData::getType() const
{
    return Set::s_TypeClass;
}

int SetData::_compare(const ObjectData& In_Other) const
{
    // Element by element in order, so that sets can be keys of maps and sets themselves.
    const Tree& other = static_cast<const SetData&>(In_Other).m_Tree;
    // Size decides before content, so a set of one element sorts before a set of two, whatever
    // they hold. Equal sizes also let the loop below test only one iterator for the end.
    if (m_Tree.size() != other.size())
        return m_Tree.size() < other.size() ? -1 : 1;
    for (auto mine = m_Tree.begin(), theirs = other.begin(); mine != m_Tree.end(); ++mine, ++theirs)
    {
        const int result = mine->compare(*theirs);
        if (result != 0)
            return result;
    }
    return 0;
}

void SetData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("size: %u", static_cast<uint32_t>(m_Tree.size()));
}

uint32_t SetData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    uint32_t length = 4;
    for (const Object& element : m_Tree)
        length += GetByteLengthByID(element, In_pFormat);
    return length;
}

bool SetData::Write(ObjectsByteFormat* In_pFormat) const
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    if (!level || !In_pFormat->writeNumber(m_Tree.size(), 4))
        return false;
    for (const Object& element : m_Tree)
    {
        if (!WriteByID(element, In_pFormat))
            return false;
    }
    return true;
}

bool SetData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    uint64_t count = 0;
    // Every element is tagged: at least its 4-byte id follows.
    if (!level || !In_pFormat->readNumber(count, 4) || !In_pFormat->mayFollow(count, 4))
        return false;
    for (uint64_t index = 0; index < count; ++index)
    {
        Object element;
        if (!ReadByID(element, In_pFormat))
            return false;
        // Equal elements in the input collapse into one, so fewer than count may be added. A later
        // failure leaves those already inserted in place.
        m_Tree.insert(element);
    }
    return true;
}

} // namespace Zor
