/*
 * Replaces the program's language table for a test, either with texts derived from the shipped
 * label keys or with the shipped texts themselves, and then selects en_US.
 */
#include "KeyTexts.h"

#include <Zor/Vyr/LanguageTable.h>

namespace ZorTest
{

void installKeyTexts()
{
    const auto shipped =
        Zor::Vyr::readLanguageFile(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    Zor::Vyr::LanguageTable table;
    if (shipped)
    {
        for (auto language = shipped->cbegin(); language != shipped->cend(); ++language)
        {
            for (auto text = language->cbegin(); text != language->cend(); ++text)
            {
                // A key that occurs in several shipped languages is simply set again to the same
                // two texts.
                table[QStringLiteral("en_US")][text.key()] = text.key();
                table[QStringLiteral("de_DE")][text.key()] = germanText(text.key());
            }
        }
    }
    Zor::Vyr::setLanguageTable(table);
    Zor::Vyr::setCurrentLanguage(QStringLiteral("en_US"));
}

void installShippedTexts()
{
    const auto shipped =
        Zor::Vyr::readLanguageFile(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    // If no language file could be read, the table is empty and the test goes on.
    Zor::Vyr::setLanguageTable(shipped.value_or(Zor::Vyr::LanguageTable()));
    Zor::Vyr::setCurrentLanguage(QStringLiteral("en_US"));
}

QString germanText(const QString& key)
{
    return QStringLiteral("de:") + key;
}

} // namespace ZorTest
