#pragma once

#include <QString>

namespace Zor::Vyr
{

// An identifier that grants access (a session or licence id) as it may stand in a log line:
// "****" and, for an identifier of at least 12 characters, its last four characters, so that
// lines about the same session can still be matched. Empty stays empty.
inline QString maskedIdentifier(const QString& identifier)
{
    if (identifier.isEmpty())
        return identifier;
    if (identifier.size() < 12)
        return QStringLiteral("****");
    return QStringLiteral("****") + identifier.right(4);
}

} // namespace Zor::Vyr
