/*
 * Builds a fixed-pitch font, with a typewriter style hint for font matching.
 */
#include "logview/MonospaceFont.h"

namespace Zor::Vyr
{

QFont monospaceFont()
{
    QFont font(QStringLiteral("monospace"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace Zor::Vyr
