#pragma once

namespace Zor::StreamMode
{

// The mode of readData that leaves the bytes read in the stream.
inline constexpr int Peek = 1;
// The mode bit of readData and writeData that goes on until the whole length is done.
inline constexpr int Whole = 2;

} // namespace Zor::StreamMode
