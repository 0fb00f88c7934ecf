#pragma once

namespace ZorTest
{

// The failure bound of a wait for another thread or process: far beyond what a run needs even on a
// loaded two-core machine under a sanitizer. Waits end as soon as their event comes, so a passing
// test never spends it.
constexpr int s_nWaitLimitMs = 60000;

} // namespace ZorTest
