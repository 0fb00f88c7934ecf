/*
 * Keeps one code per thread in a thread_local variable, without any locking.
 */
#include "LastError.h"

namespace Zor
{

namespace
{
thread_local uint32_t t_nLastError = 0;
} // namespace

uint32_t LastError::get()
{
    return t_nLastError;
}

void LastError::set(uint32_t In_nCode)
{
    t_nLastError = In_nCode;
}

} // namespace Zor
