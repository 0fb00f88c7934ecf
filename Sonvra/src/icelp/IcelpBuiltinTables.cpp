// The library's own ICELP table set: compiled from the file named by ZOR_ICELP_TABLES, or absent.
#include "IcelpTables.h"

namespace Zor::Icelp
{

bool icelpTablesValid(const IcelpTables& In_Tables)
{
    for (int16_t offset : In_Tables.sharpLagOffset)
    {
        if (offset != kNoSharpening && (offset < -2 || offset > 2))
            return false;
    }
    return true;
}

#ifdef ZOR_ICELP_TABLES_INC
namespace
{
const IcelpTables kBuiltinTables =
#include ZOR_ICELP_TABLES_INC
    ;
} // namespace

const IcelpTables* icelpBuiltinTables()
{
    return &kBuiltinTables;
}
#else
const IcelpTables* icelpBuiltinTables()
{
    return nullptr;
}
#endif

} // namespace Zor::Icelp
