#pragma once

#include <Zor/Uuid.h>
#include <Zor/Vyr/CoreExport.h>

#include <QDataStream>
#include <QMetaType>

namespace Zor
{

// Writes the identifier's text form as an 8-bit string (length, characters, terminating zero).
ZOR_CORE_EXPORT QDataStream& operator<<(QDataStream& out, const Zor::Uuid& id);
// Reads what operator<< wrote; a text that is no identifier gives the null identifier.
ZOR_CORE_EXPORT QDataStream& operator>>(QDataStream& in, Zor::Uuid& id);

} // namespace Zor

// Identifiers travel in QVariants and as arguments of queued signals and invocations. Include
// this header wherever a Zor::Uuid goes into a QVariant, so that every use sees the same
// meta-type with its stream operators.
Q_DECLARE_METATYPE(Zor::Uuid)

namespace Zor::Vyr
{

// Registers Zor::Uuid under "Uuid" (and Zor::Uuid* under "Uuid*") with a conversion to text.
ZOR_CORE_EXPORT void registerUuidMetaType();

} // namespace Zor::Vyr
