#include <Zor/VectorData.h>

#include <Zor/String.h>
#include <Zor/Vector.h>

namespace Zor
{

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

} // namespace Zor
