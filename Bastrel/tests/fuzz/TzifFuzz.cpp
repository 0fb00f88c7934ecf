// Feeds arbitrary bytes to the time-zone reader, as a TZif file and as a POSIX TZ string. Whatever
// reads as a zone must convert instants both ways: the local time of an instant, converted back
// with its daylight flag, gives an instant whose local time is the same again.
#include "TzZone.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace
{
void exercise(const Zor::TzZone& In_Zone)
{
    for (int64_t t : {INT64_C(-4000000000), INT64_C(-1), INT64_C(0), INT64_C(1719835200), INT64_C(4102444800),
                      INT64_C(253402300799)})
    {
        tm fields{};
        if (!In_Zone.localTime(t, fields))
            continue;
        // A leap second (second 60) runs over into the next minute on the way back.
        if (fields.tm_sec == 60)
            continue;
        tm again = fields;
        int64_t back = 0;
        tm check{};
        if (!In_Zone.makeTime(again, back) || !In_Zone.localTime(back, check) ||
            check.tm_year != fields.tm_year || check.tm_yday != fields.tm_yday ||
            check.tm_hour != fields.tm_hour || check.tm_min != fields.tm_min || check.tm_sec != fields.tm_sec)
        {
            std::fprintf(stderr, "local time of %lld does not come back (%lld)\n", static_cast<long long>(t),
                         static_cast<long long>(back));
            std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* In_pData, size_t In_nSize)
{
    if (auto zone = Zor::TzZone::fromTzif(In_pData, In_nSize))
    {
        // Version 4 data with leap seconds may be cut at its start: its first correction jumps from
        // none to the sum of those cut off, and local times in the jump repeat, as in the tz code.
        const bool cutLeaps = In_nSize >= 32 && static_cast<char>(In_pData[4]) >= '4' &&
                              (In_pData[28] | In_pData[29] | In_pData[30] | In_pData[31]) != 0;
        if (!cutLeaps)
            exercise(*zone);
    }
    if (In_nSize < 256)
    {
        const std::string text(reinterpret_cast<const char*>(In_pData), In_nSize);
        if (auto zone = Zor::TzZone::fromPosix(text.c_str()))
            exercise(*zone);
    }
    return 0;
}
