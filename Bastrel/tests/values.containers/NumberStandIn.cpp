/*
 * Provides Int32 and Int64 values to the tests through the library's type registry. Before the
 * first test the environment looks up ids 11 and 12 and registers a type backed by int64_t where
 * none is found. Numbers::make() then copies the default data of the registered type and parses
 * the text into that copy, so callers work the same way with either kind of type.
 */
#include "NumberStandIn.h"

#include <gtest/gtest.h>

namespace Zor::Testing
{

namespace
{

class NumberStandInData : public ObjectData
{
public:
    // Takes the address of the type pointer because this object is built as an argument of the
    // TypeClass constructor, before that type's address is stored. getType() may be called only
    // after SetUp() has filled the slot.
    explicit NumberStandInData(const TypeClass* const* In_ppType) : ObjectData(1), m_ppType(In_ppType) {}
    ObjectData* getCopy() const override
    {
        auto* copy = new NumberStandInData(m_ppType);
        copy->m_nValue = m_nValue;
        return copy;
    }
    const TypeClass& getType() const override { return **m_ppType; }
    int _compare(const ObjectData& In_Other) const override
    {
        const int64_t other = static_cast<const NumberStandInData&>(In_Other).m_nValue;
        return m_nValue < other ? -1 : (m_nValue > other ? 1 : 0);
    }
    void toDebugString(String& Out_sText) const override { Out_sText += String(m_nValue); }
    String toString() const override { return String(m_nValue); }
    bool fromString(const String& In_sText) override
    {
        uint32_t used = 0;
        m_nValue = In_sText.getSignedInteger(10, &used);
        // The whole text must be a number. If parsing stops after 2 of 3 characters, as for "12x",
        // the value becomes 0 and the result is false.
        if (used == 0 || used != In_sText.size())
            m_nValue = 0;
        return used != 0 && used == In_sText.size();
    }
    bool isNullData() const override { return m_nValue == 0; }

private:
    const TypeClass* const* m_ppType;
    int64_t m_nValue = 0;
};

class AdoptingHandle : public Object
{
public:
    explicit AdoptingHandle(ObjectData* In_pData) : Object(In_pData, AdoptTag{}) {}
};

const TypeClass* g_pInt32 = nullptr;
const TypeClass* g_pInt64 = nullptr;

// Registers the stand-ins before the first test (outside every use-count check) and removes them after the
// last.
class StandInEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_pInt32 = standIn(11, "Int32", m_pOwnInt32);
        g_pInt64 = standIn(12, "Int64", m_pOwnInt64);
    }
    void TearDown() override
    {
        delete m_pOwnInt32;
        delete m_pOwnInt64;
    }

private:
    const TypeClass* standIn(uint32_t In_nID, const char* In_pName, TypeClass*& Out_pOwn)
    {
        // A type already registered wins. Out_pOwn then stays null, and the delete in TearDown()
        // has no effect.
        if (const TypeClass* library = TypeClass::getClassByStreamID(In_nID))
            return library;
        const TypeClass** slot = In_nID == 11 ? &g_pInt32 : &g_pInt64;
        Out_pOwn = new TypeClass(In_pName, &Object::s_TypeClass, new NumberStandInData(slot), In_nID);
        return Out_pOwn;
    }

    TypeClass* m_pOwnInt32 = nullptr;
    TypeClass* m_pOwnInt64 = nullptr;
};

// Runs during static initialization, ahead of the tests. GoogleTest takes ownership of the
// environment.
[[maybe_unused]] ::testing::Environment* const g_pEnvironment =
    ::testing::AddGlobalTestEnvironment(new StandInEnvironment());

} // namespace

const TypeClass& Numbers::type(uint32_t In_nStreamID)
{
    // The id must be registered, since the lookup result is dereferenced directly.
    return *TypeClass::getClassByStreamID(In_nStreamID);
}

Object Numbers::make(uint32_t In_nStreamID, const char* In_pText)
{
    Object value = AdoptingHandle(type(In_nStreamID).getDefaultData()->getCopy());
    value.fromString(String(In_pText));
    return value;
}

} // namespace Zor::Testing
