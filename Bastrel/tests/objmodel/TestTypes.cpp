/*
 * Defines the two test types: Probe has no default data, Number shares a zero.
 */
#include "TestTypes.h"

namespace Zor::Testing
{

TypeClass Probe::s_TypeClass{"Probe", &RefObject::s_TypeClass, nullptr, 0};
TypeClass Number::s_TypeClass{"Number", &Object::s_TypeClass, new NumberData(0), 0};

const TypeClass& NumberData::getType() const
{
    return Number::s_TypeClass;
}

} // namespace Zor::Testing
