#pragma once

#include <QString>

namespace Zor::Vyr
{

// Qt's own texts (standard buttons, file dialogs, the context menus of text fields) in the
// program's language: the translation Qt ships for it (qtbase_<language>.qm), installed on the
// application. One at a time; a switch replaces it.
class QtTranslation
{
public:
    // Switches Qt's texts to the language of the code ("de_DE"). Where Qt has no translation for
    // it, for English and for no code, none is installed and Qt's texts are English; nothing is
    // said. True when a translation was installed.
    static bool use(const QString& languageCode);
    // The folder Qt's translations are looked for in (Debian: /usr/share/qt6/translations).
    static QString folder();
};

} // namespace Zor::Vyr
