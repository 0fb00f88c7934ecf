#pragma once

#include <Zor/Object.h>
#include <Zor/RefObject.h>
#include <Zor/String.h>

#include <atomic>

namespace Zor::Testing
{

// Identity object that counts its deletions.
class Probe : public RefObject
{
public:
    static TypeClass s_TypeClass;
    explicit Probe(std::atomic<int>* In_pDeletions = nullptr) : m_pDeletions(In_pDeletions) {}
    ~Probe() override
    {
        if (m_pDeletions)
            ++*m_pDeletions;
    }
    const TypeClass& getType() const override { return s_TypeClass; }

private:
    std::atomic<int>* m_pDeletions;
};

// A Probe that claims a type outside Probe's branch.
class Impostor : public Probe
{
public:
    const TypeClass& getType() const override { return RefObject::s_TypeClass; }
};

// Value data of a type unrelated to String.
class NumberData : public ObjectData
{
public:
    explicit NumberData(int In_nValue = 0) : ObjectData(1), m_nValue(In_nValue) {}
    ObjectData* getCopy() const override { return new NumberData(m_nValue); }
    const TypeClass& getType() const override;
    int _compare(const ObjectData& In_Other) const override
    {
        const int other = static_cast<const NumberData&>(In_Other).m_nValue;
        return m_nValue < other ? -1 : (m_nValue > other ? 1 : 0);
    }
    void toDebugString(String& Out_sText) const override
    {
        Out_sText += String(static_cast<int32_t>(m_nValue));
    }
    bool isNullData() const override { return m_nValue == 0; }
    int m_nValue;
};

// Handle over NumberData.
class Number : public Object
{
public:
    static TypeClass s_TypeClass;
    Number() : Object(s_TypeClass.getDefaultData(), AdoptTag{}) {}
    explicit Number(int In_nValue) : Object(new NumberData(In_nValue), AdoptTag{}) {}
    const TypeClass& getType() const override { return s_TypeClass; }
    int value() const { return static_cast<const NumberData*>(m_pData)->m_nValue; }
    void set(int In_nValue)
    {
        makeUnique();
        static_cast<NumberData*>(m_pData)->m_nValue = In_nValue;
    }
};

// A handle built straight from any data, to reach data that no value class accepts.
class RawHandle : public Object
{
public:
    explicit RawHandle(ObjectData* In_pData) : Object(In_pData, AdoptTag{}) {}
};

// Reads the data pointer of any handle.
class DataPeek : public Object
{
public:
    static ObjectData* of(const Object& In_Handle)
    {
        ObjectData* Object::*member = &DataPeek::m_pData;
        return In_Handle.*member;
    }
};

} // namespace Zor::Testing
