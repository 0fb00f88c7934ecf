// Feeds ICELP frames with fuzzed settings to two decoders using the synthetic table set: no access
// outside a buffer, and the same input always decodes to the same output.
#include "IcelpSyntheticTables.h"

#include "icelp/Icelp.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

int16_t read16(const uint8_t* In_pData)
{
    return static_cast<int16_t>(In_pData[0] | (In_pData[1] << 8));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace Zor::Icelp;
    static const auto tables = Zor::Testing::makeSyntheticIcelpTables(1234);
    if (size < 12)
        return 0;

    // Mute output, hold, search, mute without search, history length, loss window.
    IcelpSettings settings;
    settings.muteOutput = read16(data) & 1;
    settings.holdSync = read16(data + 2) & 1;
    settings.syncSearch = read16(data + 4) & 1;
    settings.muteWithoutSearch = read16(data + 6) & 1;
    settings.syncHistoryLength = read16(data + 8);
    settings.syncLossWindow = read16(data + 10);
    data += 12;
    size -= 12;

    IcelpDecoder* first = icelpCreateWithTables(tables.get(), &settings);
    IcelpDecoder* second = icelpCreateWithTables(tables.get(), &settings);
    if (first == nullptr || second == nullptr)
        std::abort();

    // Records of one control byte and one frame: the control byte may change a setting (by an
    // index that may be out of range) or reset the decoders before the frame.
    int16_t a[240];
    int16_t b[240];
    while (size >= 19)
    {
        const uint8_t control = data[0];
        if (control & 0x80)
        {
            icelpSetSetting(first, control & 1, (control >> 1) & 7);
            icelpSetSetting(second, control & 1, (control >> 1) & 7);
        }
        if ((control & 0x7F) == 0x7F)
        {
            icelpReset(first, &settings);
            icelpReset(second, &settings);
        }
        uint8_t frame[18];
        std::memcpy(frame, data + 1, sizeof frame);
        icelpDecodeFrame(first, frame, a);
        icelpDecodeFrame(second, data + 1, b);
        if (std::memcmp(a, b, sizeof a) != 0 || std::memcmp(frame, data + 1, sizeof frame) != 0)
            std::abort();
        data += 19;
        size -= 19;
    }
    icelpFree(first);
    icelpFree(second);
    return 0;
}
