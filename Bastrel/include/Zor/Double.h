#pragma once

#include <Zor/Object.h>

namespace Zor
{

class DoubleData;

// A double value shared between copies.
class Double : public Object
{
public:
    // Type "Double", stream id 16; its default data holds 0.0.
    static TypeClass s_TypeClass;

    // The shared default, 0.0.
    Double();
    // Shares the other's value.
    Double(const Double& In_Other);
    // Own data holding the value.
    Double(double In_dValue);
    // Shares the other's value.
    Double& operator=(const Double& In_Other);
    // Releases the value.
    ~Double() override;

    // Type "Double".
    const TypeClass& getType() const override;

    // Makes the value private and answers it for changing.
    operator double&();
    // The value.
    operator const double&() const;
};

} // namespace Zor
