#pragma once

#include <Zor/Uuid.h>
#include <Zor/Vyr/StringConversion.h>

#include <QString>

namespace Zor::Vyr
{

// The id as the logs and object names show it.
inline QString uuidText(const Zor::Uuid& id)
{
    return fromZorString(id.toString());
}

} // namespace Zor::Vyr
