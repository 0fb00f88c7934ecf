#pragma once

#include <Zor/Object.h>
#include <Zor/String.h>
#include <Zor/Vector.h>

#include <concepts>

namespace Zor
{

class VarTextData;

// A text with numbered placeholders "$1".."$n" and its parameter objects, formatted when asked.
// Its split text carries format and typed parameters in one line:
// format, then per parameter "|", a two-character type code and the parameter's text.
class VarText : public Object
{
public:
    // Type "VarText", stream id 6; its default data has an empty format and no parameters.
    static TypeClass s_TypeClass;

    // The shared empty VarText.
    VarText();
    // Shares the other's data.
    VarText(const VarText& In_Other);
    // The format without parameters.
    explicit VarText(const String& In_sFormat);
    // The format without parameters.
    explicit VarText(const char* In_pFormat);
    // The format with one to six parameters, in that order.
    template <class... P>
    requires(sizeof...(P) >= 1 && sizeof...(P) <= 6 && (std::derived_from<P, Object> && ...))
        VarText(const String& In_sFormat, const P&... In_Params)
        : VarText(In_sFormat, makeParams(In_Params...))
    {
    }
    // The format with one to six parameters, in that order.
    template <class... P>
    requires(sizeof...(P) >= 1 && sizeof...(P) <= 6 && (std::derived_from<P, Object> && ...))
        VarText(const char* In_pFormat, const P&... In_Params)
        : VarText(String(In_pFormat), makeParams(In_Params...))
    {
    }
    // The format with the parameter list.
    VarText(const String& In_sFormat, const Vector& In_Params);
    // The format with the parameter list.
    VarText(const char* In_pFormat, const Vector& In_Params) : VarText(String(In_pFormat), In_Params) {}
    // Shares the other's data.
    VarText& operator=(const VarText& In_Other);
    // Releases the data.
    ~VarText() override;

    // Type "VarText".
    const TypeClass& getType() const override;

    // Replaces the format and keeps the parameters.
    VarText& format(const String& In_sFormat);
    // Replaces the format and keeps the parameters.
    VarText& format(const char* In_pFormat) { return format(String(In_pFormat)); }
    // Replaces the format and the parameters by exactly these one to six objects.
    template <class... P>
    requires(sizeof...(P) >= 1 && sizeof...(P) <= 6 &&
             (std::derived_from<P, Object> && ...)) VarText& format(const String& In_sFormat,
                                                                    const P&... In_Params)
    {
        return replace(In_sFormat, makeParams(In_Params...));
    }
    // Replaces the format and the parameters by exactly these one to six objects.
    template <class... P>
    requires(sizeof...(P) >= 1 && sizeof...(P) <= 6 &&
             (std::derived_from<P, Object> && ...)) VarText& format(const char* In_pFormat,
                                                                    const P&... In_Params)
    {
        return replace(String(In_pFormat), makeParams(In_Params...));
    }
    // Replaces the format.
    VarText& setFormat(const String& In_sFormat) { return format(In_sFormat); }
    // Replaces the parameters.
    VarText& setParamList(const Vector& In_Params);
    // Replaces format and parameters from a split text.
    VarText& setSplitText(const String& In_sSplitText);

    // The format.
    String getFormat() const;
    // The parameters, parameter 1 first.
    Vector getParamList() const;
    // The formatted text: "$n" with 1 <= n <= the number of parameters becomes parameter n's text.
    String getText() const;
    // The split text of format and parameters.
    String getSplitText() const;

private:
    template <class... P>
    static Vector makeParams(const P&... In_Params)
    {
        Vector params;
        (params.append(In_Params), ...);
        return params;
    }

    VarText& replace(const String& In_sFormat, const Vector& In_Params);
    const VarTextData& data() const;
    VarTextData& writable();
};

} // namespace Zor
