/*
 * Describes a value as JSON text and passes batches of such texts to a Python script, so tests can
 * set the library's data beside an independent reading of it. The description is recursive: a
 * container asks for the text of its elements and joins them. Strings, names and keys go out as
 * hexadecimal digits, so none of their bytes needs escaping in JSON. The batch runner depends on
 * one answer line for each request line and fails when the counts differ.
 */
#pragma once

#include <Zor/BitFieldData.h>
#include <Zor/ByteBufferData.h>
#include <Zor/DateTimeData.h>
#include <Zor/DoubleData.h>
#include <Zor/Int32Data.h>
#include <Zor/Int64Data.h>
#include <Zor/PairData.h>
#include <Zor/SectionData.h>
#include <Zor/SetData.h>
#include <Zor/StringData.h>
#include <Zor/UuidData.h>
#include <Zor/ValueData.h>
#include <Zor/VarTextData.h>
#include <Zor/VariantStringData.h>
#include <Zor/VectorData.h>

#include "ChildTool.h"
#include "SystemPython.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace Zor::Testing
{

// The description of a value that tests/peers/net/frames.py reads: made from the value's data
// as it is held in memory, never from the bytes our code writes.
class ValueJson
{
public:
    // Tries the data classes one after another and answers from the first cast that succeeds.
    // Containers call it again for their parts, so the recursion goes as deep as the value is
    // nested.
    static std::string of(const Object& In_Value)
    {
        const ObjectData* data = dataOf(In_Value);
        // A handle without data and a type with stream ID 0 give the same text, so a reader cannot
        // tell them apart.
        if (!data || data->getType().getStreamID() == 0)
            return R"({"t":"none"})";
        const std::string name = data->getType().getClassName();
        if (auto* text = dynamic_cast<const StringData*>(data))
            return R"({"t":"String","hex":")" + hex(text->bytes()) + "\"}";
        if (auto* number = dynamic_cast<const Int32Data*>(data))
            return R"({"t":"Int32","v":)" + std::to_string(number->value()) + "}";
        if (auto* number = dynamic_cast<const Int64Data*>(data))
            return R"({"t":"Int64","v":)" + std::to_string(number->value()) + "}";
        if (auto* number = dynamic_cast<const DoubleData*>(data))
        {
            // Seventeen significant digits are enough to get the same double back: 0.1 is written
            // as 0.10000000000000001. The number is quoted because JSON has no number form for
            // infinity or NaN.
            char text[64];
            std::snprintf(text, sizeof(text), "%.17g", number->value());
            return R"({"t":"Double","v":")" + std::string(text) + "\"}";
        }
        if (auto* bits = dynamic_cast<const BitFieldData*>(data))
            return R"({"t":"BitField","hex":")" +
                   hex(std::string(reinterpret_cast<const char*>(bits->bits().GetData()),
                                   static_cast<size_t>(bits->bits().GetDataSize()))) +
                   "\"}";
        if (auto* date = dynamic_cast<const DateTimeData*>(data))
        {
            // Durations and dates share one data class, so only this flag keeps their texts apart.
            // An invalid value is marked as such and gets no millisecond count.
            const std::string t = date->isDuration() ? "Duration" : "DateTime";
            DateTimeStruct value = date->value();
            if (!value.isValidDateTime())
                return R"({"t":")" + t + R"(","invalid":true})";
            return R"({"t":")" + t + R"(","ms":)" + std::to_string(value.millisecondsFromZero()) + "}";
        }
        if (auto* buffer = dynamic_cast<const ByteBufferData*>(data))
            return R"({"t":"ByteBuffer","hex":")" +
                   hex(std::string(reinterpret_cast<const char*>(buffer->bytes()), buffer->used())) + "\"}";
        if (auto* id = dynamic_cast<const UuidData*>(data))
            return R"({"t":"Uuid","v":")" + std::string(id->toString().c_str()) + "\"}";
        if (auto* variant = dynamic_cast<const VariantStringData*>(data))
            return R"({"t":"VariantString","v":)" + of(variant->getValue()) + "}";
        if (auto* vector = dynamic_cast<const VectorData*>(data))
        {
            std::vector<std::string> items;
            for (const VectorElement& element : vector->elements())
                items.push_back(of(element.object()));
            return R"({"t":"Vector","v":)" + list(items) + "}";
        }
        if (auto* set = dynamic_cast<const SetData*>(data))
        {
            std::vector<std::string> items;
            // The elements keep the order in which the tree is walked; nothing is sorted here, so
            // two sets with another order give different texts.
            for (const Object& element : set->tree())
                items.push_back(of(element));
            return R"({"t":"Set","v":)" + list(items) + "}";
        }
        if (auto* pair = dynamic_cast<const PairData*>(data))
            return R"({"t":"Pair","v":[)" + of(pair->value1()) + "," + of(pair->value2()) + "]}";
        if (auto* value = dynamic_cast<const ValueData*>(data))
            return R"({"t":"Value","key":")" + hexOf(value->m_sKey) + R"(","v":)" +
                   of(value->typed().getValue()) + "}";
        if (auto* section = dynamic_cast<const SectionData*>(data))
        {
            // Values and subsections go into separate lists. Order is kept within each list, but
            // not between a value and a subsection.
            std::vector<std::string> values;
            for (const Section::Value& value : section->m_values)
                values.push_back(of(value));
            std::vector<std::string> sections;
            for (const Section& sub : section->m_sections)
                sections.push_back(of(sub));
            return R"({"t":"Section","kind":)" + std::to_string(static_cast<int32_t>(section->m_nType)) +
                   R"(,"name":")" + hexOf(section->m_sName) + R"(","values":)" + list(values) +
                   R"(,"sections":)" + list(sections) + "}";
        }
        if (auto* text = dynamic_cast<const VarTextData*>(data))
        {
            std::vector<std::string> params;
            // When the parameters are not held as a vector the cast gives null, and the list is
            // written as [].
            const VectorData* vector = dynamic_cast<const VectorData*>(dataOf(text->params()));
            if (vector)
                for (const VectorElement& element : vector->elements())
                    params.push_back(of(element.object()));
            return R"({"t":"VarText","format":")" + hexOf(text->format()) + R"(","params":)" + list(params) +
                   "}";
        }
        // These two are recognised by class name and give only their tag, so two maps with
        // different content have the same description.
        if (name == "Map" || name == "TimeZoneInfo")
            return R"({"t":")" + name + "\"}";
        return R"({"t":"unknown"})";
    }

    // The bytes as lower-case hexadecimal digits.
    static std::string hex(const std::string& In_Bytes)
    {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // The loop variable must be unsigned: a negative char would index outside the digit table.
        // The byte 0xE9 gives 14 and 9, thus "e9".
        for (unsigned char c : In_Bytes)
        {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    }
    // The String's bytes as hexadecimal digits.
    static std::string hexOf(const String& In_sText)
    {
        // The size is passed along so that a zero byte inside the text does not end it early.
        return hex(std::string(In_sText.c_str(), In_sText.size()));
    }
    // The bytes of hexadecimal digits.
    static std::string unhex(const std::string& In_Hex)
    {
        std::string out;
        // Only whole pairs are read: "4a7" gives the single byte 0x4a and the last digit is
        // dropped. A pair without any hexadecimal digit makes std::stoi throw.
        for (size_t i = 0; i + 1 < In_Hex.size(); i += 2)
            out += static_cast<char>(std::stoi(In_Hex.substr(i, 2), nullptr, 16));
        return out;
    }

private:
    static const ObjectData* dataOf(const Object& In_Handle)
    {
        struct Peek : Object
        {
            // The member is reachable only from a derived class. Its pointer still has the type of
            // a member of Object, so it can be applied to any handle without casting that handle
            // to Peek.
            static ObjectData* Object::*member() { return &Peek::m_pData; }
        };
        return In_Handle.*(Peek::member());
    }
    static std::string list(const std::vector<std::string>& In_Items)
    {
        std::string out = "[";
        // The comma goes before each item except the first, so no items give "[]" and two give
        // "[a,b]".
        for (size_t i = 0; i < In_Items.size(); ++i)
            out += (i ? "," : "") + In_Items[i];
        return out + "]";
    }
};

// Runs tests/peers/net/frames.py over the requests (one JSON text each); false with the reason
// in Out_sError when python3 cannot run it.
inline bool runFrames(const std::vector<std::string>& In_Requests, std::vector<std::string>& Out_Answers,
                      std::string& Out_sError)
{
    std::string input;
    // The newline ends a request, so a request must not contain one itself.
    for (const std::string& request : In_Requests)
        input += request + "\n";
    std::string output;
    const std::string script = std::string(ZOR_SOURCE_DIR) + "/tests/peers/net/frames.py";
    if (!runTool({ZorTest::systemPython(), script, "batch"}, input, output, 120))
    {
        Out_sError = ZorTest::systemPython() + " " + script +
                     " did not run (python3 is installed by scripts/bootstrap.sh)";
        return false;
    }
    // Earlier answers are dropped only once the script has run; when it could not run, the
    // caller's vector stays as it was.
    Out_Answers.clear();
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        Out_Answers.push_back(line);
    // Equal counts let the caller match answers to requests by index. On a mismatch the answers
    // read so far stay in Out_Answers beside the error.
    if (Out_Answers.size() != In_Requests.size())
    {
        Out_sError = "frames.py answered " + std::to_string(Out_Answers.size()) + " of " +
                     std::to_string(In_Requests.size()) + " requests";
        return false;
    }
    return true;
}

} // namespace Zor::Testing
