/*
 * Makes a handle's data its own, then static and so uncounted.
 */
#include <Zor/AutoStaticObject.h>

namespace Zor
{

AutoStaticObject::AutoStaticObject(Object& In_Object)
{
    In_Object.makeUnique();
    if (In_Object.m_pData)
        In_Object.m_pData->useStatic();
}

} // namespace Zor
