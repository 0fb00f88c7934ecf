#pragma once

#include <cstdint>
#include <map>

namespace Zor
{

class ObjectData;

// Type object: one static instance per class names the class, its base type, its default
// data and the stream id under which the object byte format writes values of the type.
class TypeClass
{
public:
    // Registry of all types with a stream id; null until the first such type is registered.
    static std::map<uint32_t, const TypeClass*>* AllTypesMap;

    // Registers the type; throws "StreamID already in use" when In_nStreamID is taken.
    // Takes ownership of In_pDefaultData and makes it static (never counted, never released).
    TypeClass(const char* In_pName, const TypeClass* In_pBase, ObjectData* In_pDefaultData,
              uint32_t In_nStreamID);
    // Unregisters the stream id and deletes the default data.
    ~TypeClass();

    // The type name.
    const char* getClassName() const { return m_pClassName; }
    // Length of the type name.
    int32_t getNameLength() const { return m_nNameLength; }
    // Stream id; 0 when the type is not registered.
    uint32_t getStreamID() const { return m_nStreamID; }
    // The base type, null for a root type.
    const TypeClass* getBase() const { return m_pBase; }
    // The shared default data of the type, null when the type has none.
    ObjectData* getDefaultData() const { return m_pDefaultData; }

    // The type registered under In_nID; null for 0 or an unknown id.
    static const TypeClass* getClassByStreamID(uint32_t In_nID);
    // True when the type has default data (values can then be built from a stream id).
    bool isAutoFactoryClass() const { return m_pDefaultData != nullptr; }
    // True when In_Other is this type or one of its bases.
    bool isInstanceOf(const TypeClass& In_Other) const;
    // Identity of the type objects.
    bool operator==(const TypeClass& In_Other) const { return this == &In_Other; }
    // Identity of the type objects.
    bool operator!=(const TypeClass& In_Other) const { return this != &In_Other; }

    TypeClass(const TypeClass&) = delete;
    TypeClass& operator=(const TypeClass&) = delete;

private:
    const char* m_pClassName;
    int32_t m_nNameLength;
    uint32_t m_nStreamID;
    const TypeClass* m_pBase;
    ObjectData* m_pDefaultData;
};

} // namespace Zor
