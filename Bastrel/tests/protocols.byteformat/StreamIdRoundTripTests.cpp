// Every stream id round-trips under every combination of the format switches and in two
// charsets, and its bytes agree with tests/peers/net/frames.py both ways: the oracle encodes
// the value (described from memory, not from our bytes) to the same bytes, and decodes ours to
// a value that encodes to them again.
#include <Zor/BitField.h>
#include <Zor/ByteBuffer.h>
#include <Zor/DateTime.h>
#include <Zor/Double.h>
#include <Zor/Duration.h>
#include <Zor/Int32.h>
#include <Zor/Int64.h>
#include <Zor/Map.h>
#include <Zor/Pair.h>
#include <Zor/Section.h>
#include <Zor/Set.h>
#include <Zor/String.h>
#include <Zor/TimeZoneInfo.h>
#include <Zor/Uuid.h>
#include <Zor/VarText.h>
#include <Zor/VariantString.h>
#include <Zor/Vector.h>

#include "FormatWire.h"
#include "UseCountOracle.h"
#include "ValueJson.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Zor
{
namespace
{

using Testing::FormatSetup;
using Testing::ValueJson;

// A value for one stream id: the one used with tagged lists, the one used with untagged lists
// (whose lists hold only the element type) and that element type.
struct IdCase
{
    // Must equal the stream id that the built value's type reports; the test asserts this before
    // anything is written.
    uint32_t id;
    const char* name;
    // Builds the value for the even states, and for the odd ones too when there is no untagged
    // builder. Builders stand here instead of values so that the objects are created while the use
    // count is being watched.
    Object (*tagged)();
    // Null when the tagged value serves in all eight states.
    Object (*untagged)();
    // Null leaves the format without an element type, and the oracle's options then carry no
    // "elem".
    const TypeClass* element;
};

// Test names show the type, not the bytes of the case.
void PrintTo(const IdCase& In_Case, std::ostream* Out_pStream)
{
    *Out_pStream << In_Case.name;
}

// Texts all of whose characters exist in ISO-8859-1, so both charsets carry them unchanged.
const char* const Umlauts = "gr\xC3\xBC\xC3\x9F"
                            "e aus K\xC3\xB6ln";

// Five elements of different kinds, among them a nested list and a null object, which only a list
// that tags its elements can tell apart.
Object mixedVector()
{
    Vector inner;
    inner.append(Int64(3));
    Vector list;
    list.append(Int32(1)).append(String(Umlauts)).append(inner).append(Object()).append(Double(4.5));
    return list;
}

// Holds nothing but String, as the element type of its table row demands. The last text is empty,
// so a zero length occurs inside a list.
Object textVector()
{
    Vector list;
    list.append(String("eins")).append(String(Umlauts)).append(String());
    return list;
}

Object emptyMap()
{
    return Map();
}

// The list holds only Int32, the element type of the row, so the same value works with and without
// tags. The Int64 is a member of the pair, not of a list.
Object pairWithList()
{
    Vector numbers;
    numbers.append(Int32(7)).append(Int32(-7));
    return Pair(Int64(5), numbers);
}

// Mixes values with sections nested two levels deep and ends in a section without children.
Object fullSection()
{
    Section root("root");
    root.add(Section::Value("a", Umlauts));
    root.add(Section::Value(String("b"), Int64(7)));
    Section child("child");
    child.add(Section::Value("c", "x"));
    child.add(Section("grandchild"));
    root.add(child);
    return root;
}

// Leaves out the child sections, because the element type of the row is Section::Value and an
// untagged list could not name a Section among them.
Object valuesOnlySection()
{
    Section root("root");
    root.add(Section::Value("a", Umlauts));
    root.add(Section::Value(String("b"), Int64(7)));
    return root;
}

Object value()
{
    return Section::Value(String("schl\xC3\xBC"
                                 "ssel"),
                          Uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"));
}

Object mixedVarText()
{
    return VarText("$1 und $2", Int32(1), String("b"));
}

// Both parameters are String to match the row's element type, where mixedVarText also has an
// Int32.
Object textVarText()
{
    return VarText("$1/$2", String("a"), String(Umlauts));
}

Object set()
{
    Set values;
    values.insert(Int32(1));
    values.insert(Int32(2));
    values.insert(String("s"));
    return values;
}

Object text()
{
    return String(Umlauts);
}

Object int32()
{
    return Int32(-123456);
}

Object int64()
{
    // This is -1099511627781, which does not fit in 32 bits, so a loss of the upper half would
    // show.
    return Int64(static_cast<int64_t>(-(1LL << 40) - 5));
}

Object bitField()
{
    // Bits 0 and 3 lie in the first eight and bit 9 in the second eight, so a swapped order of the
    // bytes would change the value.
    BitField bits;
    bits.setSize(16);
    bits.setField(0, true);
    bits.setField(3, true);
    bits.setField(9, true);
    return bits;
}

Object dateTime()
{
    // 29 February exists only in leap years, so the day would be lost by a calendar that ignores
    // them.
    return DateTime(2024, 2, 29, 13, 45, 10, 120, false);
}

Object duration()
{
    return Duration(3, 4, 5, 6, 80, false);
}

Object doubleValue()
{
    // Has no exact binary form, yet must compare equal after the round trip, so no digits may be
    // lost on the way.
    return Double(-1.25e-3);
}

Object byteBuffer()
{
    ByteBuffer buffer;
    // Starts with a zero byte and has bytes above 0x7F, which code treating the content as text
    // would cut short or convert.
    const unsigned char bytes[] = {0x00, 0x01, 0xFF, 0x7F, 0x80};
    buffer.fillBuffer(bytes, sizeof(bytes));
    return buffer;
}

Object variantString()
{
    VariantString variant;
    variant.setValue(Int64(42));
    return variant;
}

Object uuid()
{
    return Uuid("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0");
}

Object timeZone()
{
    return TimeZoneInfo();
}

// Vector, Section and VarText have a second builder because their tagged values mix types that a
// single element type cannot describe. ValuesIn makes one test from each row.
const IdCase s_Cases[] = {
    {1, "Vector", mixedVector, textVector, &String::s_TypeClass},
    {2, "Map", emptyMap, nullptr, nullptr},
    {3, "Pair", pairWithList, nullptr, &Int32::s_TypeClass},
    {4, "Section", fullSection, valuesOnlySection, &Section::Value::s_TypeClass},
    {5, "Value", value, nullptr, nullptr},
    {6, "VarText", mixedVarText, textVarText, &String::s_TypeClass},
    {7, "Set", set, nullptr, nullptr},
    {10, "String", text, nullptr, nullptr},
    {11, "Int32", int32, nullptr, nullptr},
    {12, "Int64", int64, nullptr, nullptr},
    {13, "BitField", bitField, nullptr, nullptr},
    {14, "DateTime", dateTime, nullptr, nullptr},
    {15, "Duration", duration, nullptr, nullptr},
    {16, "Double", doubleValue, nullptr, nullptr},
    {17, "ByteBuffer", byteBuffer, nullptr, nullptr},
    {18, "VariantString", variantString, nullptr, nullptr},
    {19, "Uuid", uuid, nullptr, nullptr},
    {22, "TimeZoneInfo", timeZone, nullptr, nullptr},
};

// The oracle's name of a type.
std::string oracleName(const TypeClass& In_Type)
{
    // The oracle knows this class under the shorter name; other class names pass unchanged.
    const std::string name = In_Type.getClassName();
    return name == "BitFieldBase" ? "BitField" : name;
}

// Checks each case for leaked objects as well. The locals of the test body are gone before
// TearDown runs, so a count other than zero there means that a reference was kept.
class StreamIdRoundTrip : public ::testing::TestWithParam<IdCase>
{
protected:
    void SetUp() override { ObjectData::storeGlobalUseCount(true); }
    void TearDown() override
    {
        // Read before the restore, which ends the counting begun in SetUp.
        EXPECT_EQ(ObjectData::getGlobalUseCount(), 0);
        EXPECT_EQ(ObjectData::restoreGlobalUseCount(), 0u);
    }
};

// Makes 16 runs for each id, two charsets times eight states. Each run is written, measured and
// read back here at once, while its oracle request is only collected; the oracle then gets all
// requests in a single call.
TEST_P(StreamIdRoundTrip, AllSwitchesAndCharsets)
{
    const IdCase& c = GetParam();
    struct Run
    {
        FormatSetup setup;
        std::string bytes;
        Object value;
    };
    std::vector<Run> runs;
    std::vector<std::string> requests;
    for (const char* charset : {"UTF-8", "ISO-8859-1"})
    {
        // Bit 0 stands for untagged lists, bit 1 for compact and bit 2 for sectionType, as the
        // options below spell out. State 5 is thus untagged with sectionType but not compact.
        for (unsigned char state = 0; state < 8; ++state)
        {
            Run run;
            run.setup = {state, charset, c.element};
            // The condition is the whole of "odd state and an untagged builder". In state 3 a
            // Vector comes from textVector, while a Map, having no second builder, still comes
            // from emptyMap.
            run.value = (state & 1) && c.untagged ? c.untagged() : c.tagged();
            ASSERT_EQ(run.value.getDataType().getStreamID(), c.id);
            bool ok = false;
            uint32_t length = 0;
            run.bytes = Testing::writeTagged(run.value, run.setup, &ok, &length);
            ASSERT_TRUE(ok) << "state " << int(state) << " " << charset;
            // The length is computed separately from the writing, so the two must be kept in step
            // when either changes.
            EXPECT_EQ(length, run.bytes.size()) << "state " << int(state) << " " << charset;

            Object back;
            // Starts at 1 so that the zero expected below can only come from readTagged.
            size_t left = 1;
            ASSERT_TRUE(Testing::readTagged(run.bytes, back, run.setup, &left))
                << "state " << int(state) << " " << charset;
            EXPECT_EQ(left, 0u);
            EXPECT_EQ(back.compare(run.value), 0)
                << "state " << int(state) << " " << charset << ": " << back.toDebugString().c_str();

            std::string options = R"({"untagged":)" + std::string(state & 1 ? "true" : "false") +
                                  R"(,"compact":)" + (state & 2 ? "true" : "false") + R"(,"sectionType":)" +
                                  (state & 4 ? "true" : "false") + R"(,"charset":")" + charset + "\"";
            if (c.element)
                options += R"(,"elem":")" + oracleName(*c.element) + "\"";
            options += "}";
            // Requests and runs grow together, so an index into the answers finds the run and the
            // request it belongs to.
            requests.push_back(R"({"op":"check","value":)" + ValueJson::of(run.value) + R"(,"hex":")" +
                               ValueJson::hex(run.bytes) + R"(","opt":)" + options + "}");
            // The run is moved from here, so its value and bytes must be used before this line.
            runs.push_back(std::move(run));
        }
    }
    std::vector<std::string> answers;
    std::string error;
    ASSERT_TRUE(Testing::runFrames(requests, answers, error)) << error;
    // Searching backwards from position 0 can only match at the very start, so this tests for the
    // prefix "ok ".
    for (size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].rfind("ok ", 0), 0u)
            << "state " << int(runs[i].setup.state) << " " << runs[i].setup.charset << ": " << answers[i]
            << "\nrequest: " << requests[i];
}

// The id and the name form the test name, so the name of a row may hold only letters, digits and
// underscores, and the pair must be unique.
INSTANTIATE_TEST_SUITE_P(EveryId, StreamIdRoundTrip, ::testing::ValuesIn(s_Cases),
                         [](const ::testing::TestParamInfo<IdCase>& In_Info)
                         { return "Id" + std::to_string(In_Info.param.id) + "_" + In_Info.param.name; });

} // namespace
} // namespace Zor
