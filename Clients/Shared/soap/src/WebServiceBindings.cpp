#include <Zor/Vyr/Soap/WebServiceBindings.h>

namespace Zor::Vyr::Soap
{

std::string resultCodeSymbol(int code)
{
    // The generated table is the one the parser accepts, so names and numbers cannot drift.
    struct soap* context = soap_new();
    const char* symbol =
        soap_zor__webServiceResultCode2s(context, static_cast<zor__webServiceResultCode>(code));
    std::string result;
    // gSOAP writes an unknown number as its decimal text.
    if (symbol && !(symbol[0] == '-' || (symbol[0] >= '0' && symbol[0] <= '9')))
        result = symbol;
    soap_free(context);
    return result;
}

} // namespace Zor::Vyr::Soap
