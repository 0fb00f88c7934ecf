/*
 * Gives a vector value its copying, ordering and wire form: a four-byte count, then the elements
 * in order. Write and Read mirror each other, and GetByteLength has to follow the same layout.
 * Both take a Nesting guard before touching the stream and give up when it is refused.
 */
#include <Zor/VectorData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/String.h>
#include <Zor/Vector.h>

#include <algorithm>

namespace Zor
{

namespace
{
// Slots reserved ahead of a list that is read: 16 KiB, whatever count the wire claims.
constexpr size_t MaxReserve = 1024;
} // namespace

VectorData::VectorData() : ObjectData(1) {}

VectorData::VectorData(const VectorData& In_Other) : ObjectData(In_Other), m_Elements(In_Other.m_Elements) {}

VectorData::~VectorData() = default;

ObjectData* VectorData::getCopy() const
{
    return new VectorData(*this);
}

const TypeClass& VectorData::getType() const
{
    return Vector::s_TypeClass;
}

// Size decides before content, so [9] sorts before [1, 2]; elements are compared only at equal
// size, and the first difference wins. The cast is unchecked: In_Other must be a VectorData.
int VectorData::_compare(const ObjectData& In_Other) const
{
    const std::vector<VectorElement>& other = static_cast<const VectorData&>(In_Other).m_Elements;
    if (m_Elements.size() != other.size())
        return m_Elements.size() < other.size() ? -1 : 1;
    for (size_t i = 0; i < m_Elements.size(); ++i)
    {
        const int result = m_Elements[i].object().compare(other[i].object());
        if (result != 0)
            return result;
    }
    return 0;
}

void VectorData::toDebugString(String& Out_sText) const
{
    Out_sText += String::getFormatted("size: %u", static_cast<uint32_t>(m_Elements.size()));
}

uint32_t VectorData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    // Four bytes for the count that Write puts first, so an empty vector has length 4.
    uint32_t length = 4;
    for (const VectorElement& element : m_Elements)
        length += In_pFormat->GetElementLength(element.object());
    return length;
}

bool VectorData::Write(ObjectsByteFormat* In_pFormat) const
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    if (!level)
        return false;
    const uint64_t count = m_Elements.size() > 0xFFFFFFFFu ? 0xFFFFFFFFu : m_Elements.size();
    if (!In_pFormat->writeNumber(count, 4))
        return false;
    for (const VectorElement& element : m_Elements)
    {
        if (!In_pFormat->WriteElement(element.object()))
            return false;
    }
    return true;
}

bool VectorData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    uint32_t count = 0;
    if (!level || !In_pFormat->ReadListCount(count))
        return false;
    // Surplus slots are dropped and the rest reused: with 3 slots, a count of 2 leaves 2 to fill,
    // while a count of 5 fills 3 and appends 2.
    if (count < m_Elements.size())
        m_Elements.resize(count);
    else
    {
        // Room for a first share only: a count from the wire may be far larger than what arrives.
        m_Elements.reserve(std::min<size_t>(count, MaxReserve));
    }
    const bool untagged = In_pFormat->isState(ObjectsByteFormat::StateUntaggedVectors);
    for (uint32_t index = 0; index < count; ++index)
    {
        // Reading through the slot's own handle keeps its class. Untagged reads take a fresh
        // Object instead, and takeFrom picks the class from the data that arrived.
        if (index < m_Elements.size() && !untagged)
        {
            if (!In_pFormat->ReadElement(m_Elements[index].object()))
                return false;
            continue;
        }
        Object element;
        // On failure the elements read so far stay stored, so false does not mean an unchanged
        // vector.
        if (!In_pFormat->ReadElement(element))
            return false;
        if (index < m_Elements.size())
            m_Elements[index] = VectorElement::takeFrom(element);
        else
            m_Elements.push_back(VectorElement::takeFrom(element));
    }
    return true;
}

} // namespace Zor
