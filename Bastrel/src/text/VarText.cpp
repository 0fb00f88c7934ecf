#include <Zor/VarText.h>

#include <Zor/VarTextData.h>

#include "library/LoadOrder.h"

#include <string>
#include <vector>

namespace Zor
{

TypeClass VarText::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_VARTEXT){"VarText", &Object::s_TypeClass,
                                                                     new VarTextData(), 6};

namespace
{

// Separator of the split text, and the byte that makes a separator (or itself) plain text.
constexpr char Separator = '|';
constexpr char Escape = '\\';

// Stream ids behind the type codes of the split text.
constexpr uint32_t Int32Id = 11;
constexpr uint32_t Int64Id = 12;
constexpr uint32_t DateTimeId = 14;
constexpr uint32_t DurationId = 15;
constexpr uint32_t DoubleId = 16;
constexpr uint32_t UuidId = 19;

VarTextData* emptyVarTextData()
{
    return static_cast<VarTextData*>(VarText::s_TypeClass.getDefaultData());
}

// A handle that takes over fresh data; only a class derived from Object may build one.
class AdoptingHandle : public Object
{
public:
    explicit AdoptingHandle(ObjectData* In_pData) : Object(In_pData, AdoptTag{}) {}
};

bool isOfStreamType(const Object& In_Param, uint32_t In_nStreamID)
{
    const TypeClass* type = TypeClass::getClassByStreamID(In_nStreamID);
    return type && In_Param.isDataInstanceOf(*type);
}

void appendEscaped(std::string& Out_Text, const char* In_pText)
{
    for (const char* at = In_pText; *at; ++at)
    {
        if (*at == Separator || *at == Escape)
            Out_Text += Escape;
        Out_Text += *at;
    }
}

void appendSplitText(std::string& Out_Text, const String& In_sFormat, const Vector& In_Params);

void appendParam(std::string& Out_Text, const Object& In_Param)
{
    Out_Text += Separator;
    if (In_Param.isDataInstanceOf(String::s_TypeClass))
    {
        Out_Text += "01";
        appendEscaped(Out_Text, In_Param.toString().c_str());
    }
    else if (isOfStreamType(In_Param, Int64Id) || isOfStreamType(In_Param, Int32Id))
    {
        Out_Text += "02";
        appendEscaped(Out_Text, In_Param.toString().c_str());
    }
    else if (In_Param.isDataInstanceOf(VarText::s_TypeClass))
    {
        VarText nested;
        static_cast<Object&>(nested) = In_Param;
        Out_Text += "00";
        appendSplitText(Out_Text, nested.getFormat(), nested.getParamList());
        Out_Text += "|FF";
    }
    else if (isOfStreamType(In_Param, DateTimeId) || isOfStreamType(In_Param, DurationId) ||
             isOfStreamType(In_Param, DoubleId) || isOfStreamType(In_Param, UuidId))
    {
        const char* code = isOfStreamType(In_Param, DateTimeId)   ? "03"
                           : isOfStreamType(In_Param, DurationId) ? "04"
                           : isOfStreamType(In_Param, DoubleId)   ? "05"
                                                                  : "06";
        Out_Text += code;
        appendEscaped(Out_Text, In_Param.toString().c_str());
    }
    else
    {
        // Read back as a VarText without parameters, which shows the same text; the end mark keeps
        // the parameters after it from being read into it.
        Out_Text += "00";
        appendEscaped(Out_Text, In_Param.toDebugString().c_str());
        Out_Text += "|FF";
    }
}

void appendSplitText(std::string& Out_Text, const String& In_sFormat, const Vector& In_Params)
{
    appendEscaped(Out_Text, In_sFormat.c_str());
    for (uint32_t i = 0; i < In_Params.size(); ++i)
        appendParam(Out_Text, In_Params[i]);
}

// The pieces between unescaped separators, unescaped; an empty text has no pieces.
std::vector<std::string> splitPieces(const String& In_sText)
{
    std::vector<std::string> pieces;
    const char* text = In_sText.c_str();
    const uint32_t size = In_sText.size();
    if (size == 0)
        return pieces;
    pieces.emplace_back();
    for (uint32_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (c == Escape && i + 1 < size && (text[i + 1] == Separator || text[i + 1] == Escape))
            pieces.back() += text[++i];
        else if (c == Separator)
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

String textOf(const std::string& In_Text)
{
    return String(In_Text.c_str(), static_cast<uint32_t>(In_Text.size()));
}

// A value of the type registered under the stream id, read from its text; the type's default value
// when the text does not parse. Kept as text when the type is not part of this build.
Object parseTyped(uint32_t In_nStreamID, const String& In_sText)
{
    const TypeClass* type = TypeClass::getClassByStreamID(In_nStreamID);
    if (!type || !type->getDefaultData())
        return In_sText;
    Object value = AdoptingHandle(type->getDefaultData()->getCopy());
    value.fromString(In_sText);
    return value;
}

// Reads parameters from the pieces starting at In_nIndex up to the end mark "FF" (read) or the end;
// answers the index after the last piece read.
size_t readParams(const std::vector<std::string>& In_Pieces, size_t In_nIndex, Vector& Out_Params)
{
    while (In_nIndex < In_Pieces.size())
    {
        const std::string& piece = In_Pieces[In_nIndex++];
        if (piece.empty() || piece[0] != '0')
        {
            if (piece == "FF")
                return In_nIndex;
            continue;
        }
        const char code = piece.size() > 1 ? piece[1] : '\0';
        const String text = piece.size() > 2 ? textOf(piece.substr(2)) : String();
        switch (code)
        {
        case '1':
            Out_Params.append(text);
            break;
        case '2':
            Out_Params.append(parseTyped(Int64Id, text));
            break;
        case '0':
        {
            Vector nestedParams;
            In_nIndex = readParams(In_Pieces, In_nIndex, nestedParams);
            Out_Params.append(VarText(text, nestedParams));
            break;
        }
        case '3':
            Out_Params.append(parseTyped(DateTimeId, text));
            break;
        case '4':
            Out_Params.append(parseTyped(DurationId, text));
            break;
        case '5':
            Out_Params.append(parseTyped(DoubleId, text));
            break;
        case '6':
            Out_Params.append(parseTyped(UuidId, text));
            break;
        default:
            Out_Params.append(text);
            break;
        }
    }
    return In_nIndex;
}

} // namespace

VarText::VarText() : Object(emptyVarTextData(), AdoptTag{}) {}

VarText::VarText(const VarText& In_Other) : Object(In_Other, TrustedTag{}) {}

VarText::VarText(const String& In_sFormat) : Object(new VarTextData(In_sFormat, Vector()), AdoptTag{}) {}

VarText::VarText(const char* In_pFormat) : VarText(String(In_pFormat)) {}

VarText::VarText(const String& In_sFormat, const Vector& In_Params)
    : Object(new VarTextData(In_sFormat, In_Params), AdoptTag{})
{
}

VarText& VarText::operator=(const VarText& In_Other)
{
    ObjectData::secure_assign(m_pData, In_Other.m_pData);
    return *this;
}

VarText::~VarText() = default;

const TypeClass& VarText::getType() const
{
    return s_TypeClass;
}

const VarTextData& VarText::data() const
{
    // A handle emptied through a base-class assignment reads as empty.
    return m_pData ? static_cast<const VarTextData&>(*m_pData) : *emptyVarTextData();
}

VarTextData& VarText::writable()
{
    initRef();
    return static_cast<VarTextData&>(*m_pData);
}

VarText& VarText::format(const String& In_sFormat)
{
    const String format(In_sFormat);
    writable().setFormat(format);
    return *this;
}

VarText& VarText::replace(const String& In_sFormat, const Vector& In_Params)
{
    const String format(In_sFormat);
    const Vector params(In_Params);
    VarTextData& mine = writable();
    mine.setFormat(format);
    mine.setParams(params);
    return *this;
}

VarText& VarText::setParamList(const Vector& In_Params)
{
    const Vector params(In_Params);
    writable().setParams(params);
    return *this;
}

VarText& VarText::setSplitText(const String& In_sSplitText)
{
    const std::vector<std::string> pieces = splitPieces(In_sSplitText);
    Vector params;
    if (pieces.size() > 1)
        readParams(pieces, 1, params);
    return replace(pieces.empty() ? String() : textOf(pieces[0]), params);
}

String VarText::getFormat() const
{
    return data().format();
}

Vector VarText::getParamList() const
{
    return data().params();
}

String VarText::getText() const
{
    return data().getText();
}

String VarText::getSplitText() const
{
    std::string text;
    appendSplitText(text, data().format(), data().params());
    return textOf(text);
}

} // namespace Zor
