#pragma once

#include <Zor/String.h>

#include <cstdint>

namespace Zor
{

// The code of the oldest entry of the calling thread's OpenSSL error queue (0 when empty);
// the entry stays in the queue.
uint32_t GetLastSSLError();

// OpenSSL's text for that entry (at most 255 characters); OpenSSL's text for code 0 when the
// queue is empty. The entry stays in the queue.
String GetLastSSLErrorText();

} // namespace Zor
