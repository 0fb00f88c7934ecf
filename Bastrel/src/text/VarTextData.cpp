/*
 * Builds a text from a format string by replacing numbered placeholders with the texts of a
 * parameter vector, and keeps the result for later calls. getText() answers from that kept text or
 * has buildText() scan the format, which gets each parameter's text from renderParam(). The format
 * and parameters are the real content, the part that is compared, written and read. The text is
 * derived from them, so both setters drop it. m_TextLock covers only the text and its flag, not
 * the format or parameters.
 */
#include <Zor/VarTextData.h>

#include <Zor/ObjectsByteFormat.h>
#include <Zor/VarText.h>

#include "text/AsciiDigits.h"

#include <string>

namespace Zor
{

namespace
{

// Stream ids of the types whose parameters show their text form.
constexpr uint32_t TextFormIds[] = {12, 11, 14, 15, 16, 19}; // Int64, Int32, DateTime, Duration, Double, Uuid

bool hasTextForm(const Object& In_Param)
{
    for (uint32_t id : TextFormIds)
    {
        // The lookup may yield no class for an id; that id is then passed over and cannot match.
        const TypeClass* type = TypeClass::getClassByStreamID(id);
        if (type && In_Param.isDataInstanceOf(*type))
            return true;
    }
    return false;
}

String renderParam(const Object& In_Param)
{
    // Strings go in as they are; the debug form at the end is only for types with no text form
    // listed above.
    if (In_Param.isDataInstanceOf(String::s_TypeClass))
        return In_Param.toString();
    if (In_Param.isDataInstanceOf(VarText::s_TypeClass))
    {
        VarText nested;
        // The parameter is known only as an Object, so it is assigned through the base part of a
        // VarText to reach getText(). Its placeholders are thus filled from its own parameters,
        // not from the outer ones.
        static_cast<Object&>(nested) = In_Param;
        return nested.getText();
    }
    if (hasTextForm(In_Param))
        return In_Param.toString();
    return In_Param.toDebugString();
}

} // namespace

VarTextData::VarTextData() : ObjectData(1), m_bTextBuilt(false) {}

VarTextData::VarTextData(const String& In_sFormat, const Vector& In_Params)
    : ObjectData(1), m_sFormat(In_sFormat), m_Params(In_Params), m_bTextBuilt(false)
{
}

VarTextData::VarTextData(const VarTextData& In_Other)
    : ObjectData(In_Other), m_sFormat(In_Other.m_sFormat), m_Params(In_Other.m_Params), m_bTextBuilt(false)
{
    // Another thread may be storing the source's text, so text and flag are copied together under
    // the source's lock.
    std::lock_guard<std::mutex> guard(In_Other.m_TextLock);
    m_Text = In_Other.m_Text;
    m_bTextBuilt = In_Other.m_bTextBuilt;
}

VarTextData::~VarTextData() = default;

ObjectData* VarTextData::getCopy() const
{
    return new VarTextData(*this);
}

const TypeClass& VarTextData::getType() const
{
    return VarText::s_TypeClass;
}

int VarTextData::_compare(const ObjectData& In_Other) const
{
    const VarTextData& other = static_cast<const VarTextData&>(In_Other);
    // The parameters decide only when the formats are equal; the built text plays no part.
    const int result = m_sFormat.compare(other.m_sFormat);
    return result != 0 ? result : m_Params.compare(other.m_Params);
}

void VarTextData::toDebugString(String& Out_sText) const
{
    Out_sText += '"';
    Out_sText += getText();
    Out_sText += '"';
}

const char* VarTextData::GetName() const
{
    return m_sFormat.c_str();
}

void VarTextData::setFormat(const String& In_sFormat)
{
    m_sFormat = In_sFormat;
    std::lock_guard<std::mutex> guard(m_TextLock);
    m_Text.clear();
    m_bTextBuilt = false;
}

void VarTextData::setParams(const Vector& In_Params)
{
    m_Params = In_Params;
    std::lock_guard<std::mutex> guard(m_TextLock);
    m_Text.clear();
    m_bTextBuilt = false;
}

String VarTextData::getText() const
{
    std::string text;
    bool built;
    {
        std::lock_guard<std::mutex> guard(m_TextLock);
        built = m_bTextBuilt;
        if (built)
            text = m_Text;
    }
    if (!built)
    {
        // Built outside the lock: parameters' texts may take locks of their own.
        text = buildText();
        std::lock_guard<std::mutex> guard(m_TextLock);
        // Another thread may have stored its text in the meantime; that one stays, and this call
        // still returns the one it built.
        if (!m_bTextBuilt)
        {
            m_Text = text;
            m_bTextBuilt = true;
        }
    }
    return String(text.c_str(), static_cast<uint32_t>(text.size()));
}

std::string VarTextData::buildText() const
{
    const char* format = m_sFormat.c_str();
    const uint32_t count = m_Params.size();
    std::string text;
    for (const char* at = format; *at;)
    {
        if (at[0] == '$' && isAsciiDigit(at[1]))
        {
            // All the digits that follow are one number; a number beyond the parameters stays text.
            const char* digits = at + 1;
            const char* end = digits;
            uint64_t number = 0;
            for (; isAsciiDigit(*end); ++end)
            {
                // Adding digits stops once the number is past the count, so a long run of digits
                // cannot overflow. With 2 parameters, "$999" stops at 9, which fails the range
                // test below.
                if (number <= count)
                    number = number * 10 + static_cast<uint64_t>(*end - '0');
            }
            if (number >= 1 && number <= count)
            {
                // Numbers start at 1, so "$1" takes element 0. The inserted text is not scanned
                // again, so a "$2" inside a parameter stays as it is.
                text += renderParam(m_Params[static_cast<uint32_t>(number - 1)]).c_str();
                at = end;
                continue;
            }
            // Only the '$' is copied here; the digits follow as plain characters. With 2
            // parameters, "$0" and "$12" both come out unchanged.
            text += '$';
            at = digits;
            continue;
        }
        text += *at++;
    }
    return text;
}

uint32_t VarTextData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    return In_pFormat->GetByteLength(m_sFormat) + In_pFormat->GetByteLength(m_Params);
}

bool VarTextData::Write(ObjectsByteFormat* In_pFormat) const
{
    return In_pFormat->Write(m_sFormat) && In_pFormat->Write(m_Params);
}

bool VarTextData::Read(ObjectsByteFormat* In_pFormat)
{
    // Both parts are read into locals first, so a failed read leaves the present content
    // untouched.
    String format;
    Vector params;
    if (!In_pFormat->Read(format) || !In_pFormat->Read(params))
        return false;
    setFormat(format);
    setParams(params);
    return true;
}

} // namespace Zor
