#pragma once

#include <Zor/TypeClass.h>

#include <atomic>
#include <cstdint>

namespace Zor
{

class Object;
class String;
class ObjectsByteFormat;

// Shared, use-counted data behind a handle. A use count of -1 or -2 marks static data that
// is never counted and never deleted through release.
class ObjectData
{
public:
    // Use count of the default data of every type.
    static constexpr int32_t StaticUseCount = -1;
    // Use count of data made static on request (useStatic).
    static constexpr int32_t RequestedStaticUseCount = -2;

    // One more counted use; false and no change for static data.
    virtual bool use();
    // One counted use less; deletes the data when the count reaches 0; false for static data.
    virtual bool release();
    // New data with the same content and use count 1; null for identity data.
    virtual ObjectData* getCopy() const = 0;
    // The type of the data.
    virtual const TypeClass& getType() const = 0;
    // Orders two data objects of the same type (<0, 0, >0).
    virtual int _compare(const ObjectData& In_Other) const = 0;
    // Appends a debug text of the content.
    virtual void toDebugString(String& Out_sText) const = 0;
    // The text form of the content; empty when the type has none.
    virtual String toString() const;
    // Sets the content from its text form; false when the type has none.
    virtual bool fromString(const String& In_sText);
    // True when this is the type's default data.
    virtual bool isNullData() const;
    // A name of the object's own, or "<unspecified>".
    virtual const char* GetName() const;
    // Byte length in the object byte format.
    virtual uint32_t GetByteLength(ObjectsByteFormat* In_pFormat) const;
    // Writes the content in the object byte format.
    virtual bool Write(ObjectsByteFormat* In_pFormat) const;
    // Reads the content in the object byte format.
    virtual bool Read(ObjectsByteFormat* In_pFormat);

    // The use count as stored.
    int32_t getUseCount() const { return m_nUseCount.load(std::memory_order_acquire); }
    // True when exactly one holder counts this data.
    bool isUnique() const { return getUseCount() == 1; }
    // True when this is the type's default data.
    bool isNull() const { return this == getType().getDefaultData(); }
    // True when the data's type is In_Type or derives from it.
    bool isInstanceOf(const TypeClass& In_Type) const { return getType().isInstanceOf(In_Type); }
    // The class name of the data's type.
    const char* GetClassNameA() const { return getType().getClassName(); }
    // The check level current when the data was built.
    int32_t getCheckLevel() const { return m_nCheckLevel; }

    // Writes the value tagged: its type's stream id, then (unless the id is 0) its bytes.
    static bool WriteByID(const Object& In_Object, ObjectsByteFormat* In_pFormat);
    // Reads a tagged value into the handle; false for an unknown id, a type the handle cannot
    // hold, or bytes that do not read.
    static bool ReadByID(Object& Out_Object, ObjectsByteFormat* In_pFormat);
    // Bytes of the tagged value: 4 for the id, plus the value's own bytes.
    static uint32_t GetByteLengthByID(const Object& In_Object, ObjectsByteFormat* In_pFormat);

    // Makes counted data static (count -2) until releaseStatic; always true.
    bool useStatic();
    // Deletes data made static by useStatic; false for any other data.
    bool releaseStatic();

    // Points In_pTarget at In_pSource, counting the new use before the old one is released.
    static void secure_assign(ObjectData*& In_pTarget, ObjectData* const& In_pSource);
    // Empties In_pTarget and releases the data it held.
    static void secure_release(ObjectData*& In_pTarget);

    // Starts (or nests) a use-count check; with In_bTrack every data object built meanwhile is tracked.
    static void storeGlobalUseCount(bool In_bTrack);
    // Ends one check level; the outermost reports and restores. Answers the number of objects reported.
    // Other threads may release data meanwhile, but must not build any (a report cannot describe an
    // object whose constructor is still running).
    static uint32_t restoreGlobalUseCount();
    // Sets the tracing flags: 1 traces the global use count, 2 every use-count change.
    static void setLogging(int In_nFlags);
    // Lets reports and traces show the text of String data; off by default (texts may be secrets).
    static void setLogDataText(bool In_bShow);
    // Logs the global use count.
    static void LogGlobalUseCount();
    // The global use count: the sum of all counted uses (since the current check started).
    static int32_t getGlobalUseCount();
    // Logs this data's type, name and use count and the global use count.
    void LogUseCount() const;

protected:
    // Builds data with the given use count (1 for values, 0 for identity objects).
    explicit ObjectData(int32_t In_nUseCount);
    // Builds data with use count 1; copies nothing.
    ObjectData(const ObjectData& In_Other);
    // Removes the data from the tracking set when one exists.
    virtual ~ObjectData();

    ObjectData& operator=(const ObjectData&) { return *this; }

    // Exchanges the data of two handles without counting (a move for readers that built a value
    // aside); the caller knows each data fits the other handle's class.
    static void exchangeData(Object& In_First, Object& In_Second);

private:
    friend class TypeClass;

    static bool private_use(ObjectData* In_pData);
    static bool private_release(ObjectData* In_pData);
    static void private_delete(ObjectData* In_pData);
    void construct(int32_t In_nUseCount);

    std::atomic<int32_t> m_nUseCount;
    int32_t m_nCheckLevel;
};

} // namespace Zor
