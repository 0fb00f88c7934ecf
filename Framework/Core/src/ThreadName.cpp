/*
 * Names the calling thread by passing the text to PlatformThread.
 */
#include <Zor/Vyr/ThreadName.h>

#include "PlatformThread.h"

namespace Zor::Vyr
{

void SetCurrentThreadName(const char* name)
{
    PlatformThread::setCurrentName(name);
}

} // namespace Zor::Vyr
