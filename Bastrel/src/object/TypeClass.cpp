/*
 * Describes types at run time: each has a name, a link to its base type, optional default data and
 * an optional stream id by which it can be found. Types are told apart by address, so a base must
 * outlive the types derived from it. The constructor enters the type in the id tables and the
 * destructor takes it out, with no lock around either step.
 */
#include <Zor/TypeClass.h>

#include <Zor/LockGuard.h>
#include <Zor/ObjectData.h>

#include "object/ObjectModel.h"

#include <cstring>

namespace Zor
{

std::map<uint32_t, const TypeClass*>* TypeClass::AllTypesMap = nullptr;

namespace
{
// The small stream ids (all the library's own) by index, so reading a tagged value needs no map
// search; kept equal to their entries of AllTypesMap. Constant-initialized: safe before any type.
constexpr uint32_t SmallIDs = 64;
const TypeClass* g_SmallIDs[SmallIDs] = {};
} // namespace

TypeClass::TypeClass(const char* In_pName, const TypeClass* In_pBase, ObjectData* In_pDefaultData,
                     uint32_t In_nStreamID)
    : m_pClassName(In_pName), m_nNameLength(static_cast<int32_t>(In_pName ? strlen(In_pName) : 0)),
      m_nStreamID(In_nStreamID), m_pBase(In_pBase), m_pDefaultData(nullptr)
{
    if (m_nStreamID != 0)
    {
        if (!AllTypesMap)
            AllTypesMap = new std::map<uint32_t, const TypeClass*>();
        // An id belongs to one type at a time; emplace() leaves the first entry in place when the
        // id is taken.
        if (!AllTypesMap->emplace(m_nStreamID, this).second)
        {
            // The type was never built: its default data is not taken over and goes again.
            if (In_pDefaultData)
                In_pDefaultData->release();
            throw "StreamID already in use";
        }
        if (m_nStreamID < SmallIDs)
            g_SmallIDs[m_nStreamID] = this;
    }
    if (In_pDefaultData)
    {
        LockGuard guard(ObjectModel::globalLock());
        // Makes the data static and takes its uses out of the global sum: a count of 1 lowers it
        // by 1.
        const int32_t count = In_pDefaultData->m_nUseCount.exchange(ObjectData::StaticUseCount);
        if (count > 0)
            ObjectModel::addGlobalUseCount(-count);
        m_pDefaultData = In_pDefaultData;
    }
}

TypeClass::~TypeClass()
{
    if (m_nStreamID != 0 && AllTypesMap)
    {
        auto it = AllTypesMap->find(m_nStreamID);
        if (it != AllTypesMap->end() && it->second == this)
        {
            AllTypesMap->erase(it);
            if (m_nStreamID < SmallIDs)
                g_SmallIDs[m_nStreamID] = nullptr;
        }
        if (AllTypesMap->empty())
        {
            delete AllTypesMap;
            AllTypesMap = nullptr;
        }
    }
    if (m_pDefaultData)
    {
        // release() does nothing for static data, so the type that owns it deletes it directly.
        m_pDefaultData->m_nUseCount.store(0);
        ObjectData::private_delete(m_pDefaultData);
        m_pDefaultData = nullptr;
    }
}

const TypeClass* TypeClass::getClassByStreamID(uint32_t In_nID)
{
    // Id 0 is never entered, so it gives null here, as do unused small ids.
    if (In_nID < SmallIDs)
        return g_SmallIDs[In_nID];
    if (!AllTypesMap)
        return nullptr;
    auto it = AllTypesMap->find(In_nID);
    return it == AllTypesMap->end() ? nullptr : it->second;
}

bool TypeClass::isInstanceOf(const TypeClass& In_Other) const
{
    // Starts with the type itself, so a type is an instance of itself.
    for (const TypeClass* type = this; type; type = type->m_pBase)
    {
        if (type == &In_Other)
            return true;
    }
    return false;
}

} // namespace Zor
