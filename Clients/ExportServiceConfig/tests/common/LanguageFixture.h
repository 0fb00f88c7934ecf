#pragma once

#include <QString>

namespace ZorTest
{

// Language files for the tests, written into the data folder (made current) as "Languages.xml".
class LanguageFixture
{
public:
    // The program's shipped file (Clients/Shared/data/Languages.xml).
    static void installShipped();
    // A small file of two languages with known texts: "en_US" (English, "MM/dd/yyyy hh:mm:ss AP")
    // and "de_DE" (Deutsch, "dd.MM.yyyy HH:mm:ss"), each naming both languages and holding
    // "labelFRWConfigurationApplicationName" and "labelFRWConfigurationTimeZoneUTC".
    static void installSmall();
    // Writes the bytes as the data folder's "Languages.xml".
    static void install(const QByteArray& bytes);
};

} // namespace ZorTest
