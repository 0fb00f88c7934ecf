// The shipped Languages.xml has an English and a German text for every label key the code uses, and
// its German texts read as German: commands end on their verb, placeholders match the English.

#include "SystemPython.h"
#include "WaitLimit.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <optional>

namespace
{

TEST(ShippedTextsTest, EveryLabelKeyInTheSourcesHasEnglishAndGermanTexts)
{
    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(
        QString::fromStdString(ZorTest::systemPython()),
        {QStringLiteral(ZOR_SOURCE_DIR "/scripts/check-label-texts.py"), QStringLiteral(ZOR_SOURCE_DIR)});
    ASSERT_TRUE(check.waitForFinished(ZorTest::s_nWaitLimitMs));
    const QString output = QString::fromUtf8(check.readAll());
    EXPECT_EQ(check.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(check.exitCode(), 0) << output.toStdString();
}

Zor::Vyr::LanguageTable readShippedTexts()
{
    const std::optional<Zor::Vyr::LanguageTable> table =
        Zor::Vyr::readLanguageFile(QStringLiteral(ZOR_SOURCE_DIR "/Clients/Shared/data/Languages.xml"));
    return table ? *table : Zor::Vyr::LanguageTable();
}

// A command ("Select path") reads in German with its verb last, and German writes that verb in
// lower case while its nouns start upper case: "Pfad auswählen", never "Auswählen Pfad". A
// German compound ("Export path": "Exportpfad") is one word and has no order to check.
TEST(ShippedTextsTest, GermanCommandsEndOnTheirVerb)
{
    const Zor::Vyr::LanguageTable table = readShippedTexts();
    const Zor::Vyr::LanguageMap english = table.value(QStringLiteral("en_US"));
    const Zor::Vyr::LanguageMap german = table.value(QStringLiteral("de_DE"));
    ASSERT_FALSE(english.isEmpty());
    ASSERT_FALSE(german.isEmpty());
    const QStringList verbs = {"Activate", "Change", "Choose", "Copy",  "Deactivate", "Delete",
                               "Display",  "Export", "Force",  "Hide",  "Import",     "Include",
                               "Keep",     "Open",   "Reload", "Reset", "Save",       "Select",
                               "Show",     "Start",  "Stop",   "Use"};
    // Not commands: the choice of an own separator.
    const QStringList notCommands = {"labelFRWConfigurationChooseSeparator"};
    // A trailing unit in parentheses and an ellipsis are no words of the phrase.
    const QRegularExpression trailer(QStringLiteral("(\\s*\\([^)]*\\)|\\.\\.\\.)$"));
    int checked = 0;
    for (auto it = english.cbegin(); it != english.cend(); ++it)
    {
        const QStringList englishWords = it.value().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (it.key().startsWith(QLatin1String("message")) || notCommands.contains(it.key()) ||
            englishWords.size() < 2 || !verbs.contains(englishWords.first()))
            continue;
        QString text = german.value(it.key());
        text.remove(trailer);
        const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        ++checked;
        EXPECT_TRUE(words.last().at(0).isLower())
            << it.key().toStdString() << ": \"" << it.value().toStdString() << "\" reads \""
            << german.value(it.key()).toStdString() << "\"";
    }
    EXPECT_GT(checked, 0);
}

// The German texts fill the same placeholders as the English ones: a lost %1 drops a path from
// its message, an extra one prints "%2".
TEST(ShippedTextsTest, GermanTextsHoldTheEnglishPlaceholders)
{
    const Zor::Vyr::LanguageTable table = readShippedTexts();
    const Zor::Vyr::LanguageMap english = table.value(QStringLiteral("en_US"));
    const Zor::Vyr::LanguageMap german = table.value(QStringLiteral("de_DE"));
    ASSERT_FALSE(english.isEmpty());
    const QRegularExpression placeholder(QStringLiteral("%\\d"));
    const auto placeholders = [&placeholder](const QString& text)
    {
        QStringList found;
        for (const QRegularExpressionMatch& match : placeholder.globalMatch(text))
            found.append(match.captured());
        found.sort();
        return found;
    };
    for (auto it = english.cbegin(); it != english.cend(); ++it)
        EXPECT_EQ(placeholders(german.value(it.key())), placeholders(it.value())) << it.key().toStdString();
}

// Texts that once read word by word, as the job page and its dialogs show them now.
TEST(ShippedTextsTest, GermanJobPageTextsAreCompoundsAndPhrases)
{
    const Zor::Vyr::LanguageMap german = readShippedTexts().value(QStringLiteral("de_DE"));
    const struct
    {
        const char* key;
        const char* text;
    } rows[] = {
        {"labelFRWConfigurationJobName", "Auftragsname"},
        {"labelFRWConfigurationJobStatus", "Auftragsstatus"},
        {"labelFRWConfigurationExportPath", "Exportpfad"},
        {"labelFRWConfigurationCsvFileName", "CSV-Dateiname"},
        {"labelFRWConfigurationMetadataFormat", "Metadatenformat"},
        {"labelFRWConfigurationDeleteRecordings", "Aufzeichnungen löschen"},
        {"labelFRWConfigurationResetLastExport", "Letzten Export zurücksetzen"},
        {"labelFRWConfigurationSelectAllMetadata", "Alle Metadaten auswählen"},
        {"labelFRWConfigurationExportAzure", "Nach Azure exportieren"},
        {"buttonFRWConfigurationSelectPath", "Pfad auswählen"},
        {"buttonFRWConfigurationChangeFileNameOrder", "Reihenfolge im Dateinamen ändern"},
        {"buttonFRWConfigurationShowErrorMessages", "Fehlermeldungen anzeigen"},
        {"dialogHeadlineFRWConfigurationCustomerFieldsConfiguration", "Kundenfelder konfigurieren"},
        // The schedule's choice of every 5 to 60 minutes, beside "Täglich" and "Wöchentlich": not
        // "Jede Minute", which it is not.
        {"labelFRWConfigurationEveryMinute", "Minütlich"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(german.value(QLatin1String(row.key)).toStdString(), row.text) << row.key;
}

} // namespace
