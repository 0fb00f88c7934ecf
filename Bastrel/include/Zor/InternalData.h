#pragma once

#include <Zor/ObjectData.h>

namespace Zor
{

// Data of type "InternalUseOnly": no handle accepts it.
class InternalData : public ObjectData
{
public:
    // Type "InternalUseOnly" (no base).
    static TypeClass s_TypeClass;

    // Builds data with the given use count.
    explicit InternalData(int32_t In_nUseCount = 0) : ObjectData(In_nUseCount) {}
    // Destroys the data.
    ~InternalData() override = default;

    // Null: internal data is never copied.
    ObjectData* getCopy() const override { return nullptr; }
    // Type "InternalUseOnly".
    const TypeClass& getType() const override { return s_TypeClass; }
    // Orders by address.
    int _compare(const ObjectData& In_Other) const override;
    // Appends nothing.
    void toDebugString(String& Out_sText) const override;
};

} // namespace Zor
