#pragma once

#include <QFont>

namespace Zor::Vyr
{

// The font of the log page's text and results: a fixed-pitch family of the system.
QFont monospaceFont();

} // namespace Zor::Vyr
