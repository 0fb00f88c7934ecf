#pragma once

namespace Zor
{

// English weekday names, Sunday first.
extern const char* const weekDays044[7];
// English month names, January first.
extern const char* const months044[12];
// German weekday names, Sunday first.
extern const char* const weekDays049[7];
// German month names, January first (ISO 8859-1 bytes).
extern const char* const months049[12];

} // namespace Zor
