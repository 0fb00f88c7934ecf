#pragma once

#include <QString>

namespace Zor::Vyr
{

// Gives the text to the caller that asked for it (a null pointer asks for none).
inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace Zor::Vyr
