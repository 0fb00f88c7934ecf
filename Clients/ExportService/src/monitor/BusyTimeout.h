#pragma once

namespace Zor::Vyr
{

// How long a statement of the service waits for a lock another connection holds (the
// configuration program clears the error list while the service writes).
inline constexpr int BusyTimeoutMsecs = 5000;

} // namespace Zor::Vyr
