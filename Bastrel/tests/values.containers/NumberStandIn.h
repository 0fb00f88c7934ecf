#pragma once

#include <Zor/Object.h>
#include <Zor/ObjectData.h>
#include <Zor/String.h>
#include <Zor/TypeClass.h>

#include <cstdint>

namespace Zor::Testing
{

// Values of the number types by their stream ids (11 "Int32", 12 "Int64"). When the library
// carries no such type, a small stand-in type is registered under the id for the whole test run,
// so that the containers and VarText see numbers exactly as they would see the library's own.
class Numbers
{
public:
    // A value of the type registered under In_nStreamID, read from In_pText.
    static Object make(uint32_t In_nStreamID, const char* In_pText);
    // An Int32 of the value.
    static Object int32(int32_t In_nValue) { return make(11, String(In_nValue).c_str()); }
    // An Int64 of the value.
    static Object int64(int64_t In_nValue) { return make(12, String(In_nValue).c_str()); }
    // The type registered under In_nStreamID.
    static const TypeClass& type(uint32_t In_nStreamID);
};

} // namespace Zor::Testing
