#include <Zor/Vyr/Soap/WebServiceBindings.h>

#include <Zor/Vyr/Soap/SoapTransport.h>

#include <vector>

namespace Zor::Vyr::Soap
{

namespace
{

// Codes above the enumeration's last member are numbers without a name; this leaves room for
// members a newer description adds.
constexpr int SymbolTableSize = 256;

// Read once: each answer's code is named, and a gSOAP context (only needed to write an unknown
// number as text) is a large allocation.
const std::vector<std::string>& symbolTable()
{
    static const std::vector<std::string> table = []
    {
        std::vector<std::string> names;
        names.reserve(SymbolTableSize);
        // The generated table is the one the parser accepts, so names and numbers cannot drift.
        struct soap* context = newClientContext();
        for (int code = 0; code < SymbolTableSize; ++code)
        {
            const char* symbol =
                soap_zor__webServiceResultCode2s(context, static_cast<zor__webServiceResultCode>(code));
            // gSOAP writes an unknown number as its decimal text.
            const bool named = symbol && !(symbol[0] == '-' || (symbol[0] >= '0' && symbol[0] <= '9'));
            names.emplace_back(named ? symbol : "");
        }
        soap_free(context);
        return names;
    }();
    return table;
}

} // namespace

std::string resultCodeSymbol(int code)
{
    const std::vector<std::string>& table = symbolTable();
    if (code < 0 || code >= static_cast<int>(table.size()))
        return std::string();
    return table[static_cast<size_t>(code)];
}

} // namespace Zor::Vyr::Soap
