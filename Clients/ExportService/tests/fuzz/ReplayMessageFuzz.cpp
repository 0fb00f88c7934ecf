// libFuzzer target of the replay-server frame reader and the log copy's password masking: the
// input is taken as a received frame and as a message's JSON text.
#include "Zor/Vyr/ReplayMessages.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Zor::Vyr::ReceivedMessage message;
    message.frame = bytes;
    if (message.parseReplayMessage())
        (void)Zor::Vyr::replayErrorText(message.errorCode);
    const QByteArray copy = Zor::Vyr::maskPasswords(bytes);
    // The log copy of a message is itself a message the masking leaves as it is.
    if (!copy.isEmpty() && Zor::Vyr::maskPasswords(copy) != copy)
        __builtin_trap();
    return 0;
}
