#pragma once

#include <Zor/ObjectData.h>
#include <Zor/TypeClass.h>

namespace Zor
{

class String;

// Handle over shared data: copies share the data; a changing operation first makes it private.
class Object
{
public:
    // Type "Object", the root of every value type.
    static TypeClass s_TypeClass;

    // An undefined handle (no data).
    Object() : m_pData(nullptr) {}
    // Shares the other handle's data; throws a String when that data is no Object data.
    Object(const Object& In_Other);
    // Releases the data.
    virtual ~Object()
    {
        if (m_pData)
            m_pData->release();
    }
    // Shares the other handle's data; throws a String when its type does not fit this handle.
    Object& operator=(const Object& In_Other);

    // The handle's own type.
    virtual const TypeClass& getType() const;
    // Orders two handles: by type, then by the data's own order; an undefined handle is less.
    virtual int compare(const Object& In_Other) const;

    // Returns to the type's default data (undefined for a type without one).
    void clearRef();
    // Copy on write: replaces shared or static data by a private copy.
    void makeUnique();
    // True when the handle has no data.
    bool isUndefined() const { return m_pData == nullptr; }
    // True when the handle has no data or its type's default data.
    bool isNull() const;
    // The data's use count; 0 without data.
    int32_t getUseCount() const { return m_pData ? m_pData->getUseCount() : 0; }
    // The data's type; the handle's own type when there is no data.
    const TypeClass& getDataType() const { return m_pData ? m_pData->getType() : getType(); }
    // True when this handle's data type is In_Other's type or derives from it.
    bool isAssignableTo(const Object& In_Other) const
    {
        return getDataType().isInstanceOf(In_Other.getType());
    }
    // True when the handle's type has default data.
    bool isAutoFactory() const { return getType().isAutoFactoryClass(); }
    // True when the data's type is In_Type or derives from it.
    bool isDataInstanceOf(const TypeClass& In_Type) const { return getDataType().isInstanceOf(In_Type); }
    // True when the handle's own type is In_Other's type or derives from it.
    bool isInstanceOf(const Object& In_Other) const { return getType().isInstanceOf(In_Other.getType()); }
    // True when the handle's own type is In_Type or derives from it.
    bool isInstanceOf(const TypeClass& In_Type) const { return getType().isInstanceOf(In_Type); }

    // compare gives 0.
    bool equals(const Object& In_Other) const { return compare(In_Other) == 0; }
    // compare gives 0.
    bool operator==(const Object& In_Other) const { return compare(In_Other) == 0; }
    // compare gives a non-zero result.
    bool operator!=(const Object& In_Other) const { return compare(In_Other) != 0; }
    // compare gives a negative result.
    bool operator<(const Object& In_Other) const { return compare(In_Other) < 0; }
    // compare gives a result of at most 0.
    bool operator<=(const Object& In_Other) const { return compare(In_Other) <= 0; }
    // compare gives a positive result.
    bool operator>(const Object& In_Other) const { return compare(In_Other) > 0; }
    // compare gives a result of at least 0.
    bool operator>=(const Object& In_Other) const { return compare(In_Other) >= 0; }

    // The data's text form; empty without data.
    String toString() const;
    // Sets the value from text; null data returns the handle to the shared default.
    bool fromString(const String& In_sText);
    // Type name, ":" and the data's debug text ("<null>" without data).
    String toDebugString() const;
    // Logs the data's use count, or the global use count without data.
    void logUseCount() const;

protected:
    // Builds a handle that takes over In_pData and its counted use as they are.
    struct AdoptTag
    {
    };
    // Takes over In_pData without counting a new use.
    Object(ObjectData* In_pData, AdoptTag) : m_pData(In_pData) {}
    // Shares In_Other's data without a type test (the caller knows the type fits).
    struct TrustedTag
    {
    };
    // Shares In_Other's data without a type test.
    Object(const Object& In_Other, TrustedTag) : m_pData(In_Other.m_pData)
    {
        if (m_pData)
            m_pData->use();
    }

    // Gives the handle data of its own (a private copy, or a fresh copy of the default data).
    void initRef();
    // Exchanges the data after a type test against this handle's type; false when it does not fit.
    bool secure_assignData(ObjectData* const& In_pData);
    // Throws the assignment error for In_Other.
    [[noreturn]] void throwNotAssignable(const Object& In_Other) const;

    ObjectData* m_pData;

private:
    friend class AutoStaticObject;
    // The object byte format's readers give a handle the data they built.
    friend class ObjectData;
    friend class ObjectsByteFormat;
};

} // namespace Zor
