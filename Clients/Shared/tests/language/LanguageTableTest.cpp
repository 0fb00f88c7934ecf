// The translation table: reading "Languages.xml" and looking labels up with the "en_US" fallback.

#include <Zor/Vyr/LanguageTable.h>

#include <gtest/gtest.h>

#include <QFile>

#include <QTemporaryDir>

#include <atomic>
#include <thread>

using namespace Zor::Vyr;

namespace
{

// A missing or unreadable data file gives empty bytes, not a failure here. readFixture() then ends
// with an empty table, so the checks on its contents are what report it.
QByteArray readDataFile(const QString& name)
{
    QFile file(QStringLiteral(ZOR_TEST_DATA_DIR "/language/") + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The table and the current language are set through free functions and outlast a single test, so
// the fixture puts both back after each one. The tests feed the reader through a file in m_dir,
// either with the stored sample or with XML written inline.
class LanguageTableTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        setLanguageTable({});
        setCurrentLanguage(QString());
    }

    // Every call overwrites the same Languages.xml, so a result has to be read before the next
    // write. The QFile closes when the function returns, which puts the bytes on disk before the
    // caller opens the path.
    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("Languages.xml"));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return path;
    }
    // Falls back to an empty table when the sample can't be read, so a caller gets failed
    // expectations instead of an access to an empty optional.
    LanguageTable readFixture()
    {
        const std::optional<LanguageTable> table =
            readLanguageFile(write(readDataFile(QStringLiteral("Languages.xml"))));
        return table ? *table : LanguageTable();
    }

    QTemporaryDir m_dir;
};

TEST_F(LanguageTableTest, ReadsOneMapPerLanguageCode)
{
    const LanguageTable table = readFixture();
    EXPECT_EQ(QStringList(table.keys()).size(), 3);
    EXPECT_TRUE(table.contains(QStringLiteral("en_US")));
    EXPECT_TRUE(table.contains(QStringLiteral("de_DE")));
    EXPECT_TRUE(table.contains(QStringLiteral("fr_FR")));

    const LanguageMap& german = table[QStringLiteral("de_DE")];
    EXPECT_EQ(german.value("datepattern"), QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(german.value("timepattern"), QStringLiteral("HH:mm:ss"));
    // value() returns an empty string for an absent key too, so only contains() shows that the
    // pattern has an entry although the section gives it no text.
    ASSERT_TRUE(german.contains("country")) << "the four patterns are always there";
    EXPECT_EQ(german.value("country"), QString());
    EXPECT_EQ(german.value("de_DE"), QStringLiteral("Deutsch"))
        << "a language label is stored under its code";
    EXPECT_EQ(german.value("en_US"), QStringLiteral("Englisch"));
    EXPECT_FALSE(german.contains("fr_FR")) << "a language label without text is dropped";
    EXPECT_FALSE(german.contains("labelDuration")) << "an empty text is dropped";
    EXPECT_EQ(german.value("labelCallerPhone"), QStringLiteral("Anrufende Nummer")) << "the later entry wins";
    EXPECT_FALSE(german.contains("labelFRWConfigurationLanguage_de_DE"));

    const LanguageMap& french = table[QStringLiteral("fr_FR")];
    EXPECT_EQ(french.value("labelStartTime"), QStringLiteral("Heure de début"))
        << "UTF-8; later section wins";
    EXPECT_EQ(french.value("country"), QString()) << "the earlier section is replaced as a whole";

    for (const LanguageMap& map : table)
        EXPECT_NE(map.value("labelStartTime"), QStringLiteral("never read"))
            << "sections without a language code contribute nothing";
}

TEST_F(LanguageTableTest, ALabelNamedLikeAPatternReplacesThePatternAttribute)
{
    // The attributes are stored first and the child elements after them. The date pattern goes
    // from MM/dd/yyyy to yyyy-MM-dd, while the empty timepattern element is dropped and leaves
    // hh:mm in place.
    const std::optional<LanguageTable> table = readLanguageFile(
        write("<Languages><A hreflan=\"en_US\" datepattern=\"MM/dd/yyyy\" timepattern=\"hh:mm\">"
              "<datepattern Value=\"yyyy-MM-dd\"/><timepattern Value=\"\"/></A></Languages>"));
    ASSERT_TRUE(table.has_value());
    const LanguageMap& english = (*table)[QStringLiteral("en_US")];
    EXPECT_EQ(english.value("datepattern"), QStringLiteral("yyyy-MM-dd")) << "the later entry wins";
    EXPECT_EQ(english.value("timepattern"), QStringLiteral("hh:mm")) << "an empty text replaces nothing";
}

TEST_F(LanguageTableTest, LookupsFallBackToEnglishThenToNothing)
{
    setLanguageTable(readFixture());
    struct Case
    {
        const char* language;
        const char* key;
        QString expected;
    };
    // German drops its empty labelDuration when read, so that lookup reaches the English
    // "Duration". it_IT and the empty code have no map at all and go straight to English.
    // labelNowhere and labelEmpty find no text in either language and end empty.
    const Case cases[] = {
        {"de_DE", "labelStartTime", QStringLiteral("Startzeit")},
        {"de_DE", "labelDuration", QStringLiteral("Duration")},
        {"de_DE", "labelOnlyEnglish", QStringLiteral("Only in English")},
        {"de_DE", "labelNowhere", QString()},
        {"de_DE", "labelEmpty", QString()},
        {"en_US", "labelStartTime", QStringLiteral("Start time")},
        {"it_IT", "labelStartTime", QStringLiteral("Start time")},
        {"", "labelCallerPhone", QStringLiteral("Caller")},
        {"fr_FR", "labelStartTime", QStringLiteral("Heure de début")},
        {"fr_FR", "labelDuration", QStringLiteral("Duration")},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.language) + " " + c.key);
        setCurrentLanguage(QLatin1String(c.language));
        EXPECT_EQ(labelText(QLatin1String(c.key)), c.expected);
    }
    // The it_IT and empty-code lookups must not insert maps for themselves; the table still holds
    // the three languages of the sample.
    EXPECT_EQ(languageTable().size(), 3) << "lookups change nothing";
}

TEST_F(LanguageTableTest, AnUnreadableFileGivesNothingAndAReplacedTableLosesOldLanguages)
{
    // A missing file, an element left open and a file without content each give no table at all,
    // which a caller can tell apart from a valid table with no languages.
    EXPECT_FALSE(readLanguageFile(m_dir.filePath(QStringLiteral("missing.xml"))).has_value());
    EXPECT_FALSE(readLanguageFile(write("<Languages><English hreflan=\"en_US\">")).has_value());
    EXPECT_FALSE(readLanguageFile(write("")).has_value());

    setLanguageTable(readFixture());
    setCurrentLanguage(QStringLiteral("de_DE"));
    ASSERT_EQ(labelText(QStringLiteral("labelStartTime")), QStringLiteral("Startzeit"));
    const std::optional<LanguageTable> englishOnly = readLanguageFile(
        write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Languages><A hreflan=\"en_US\"><labelStartTime "
              "Value=\"Begin\"/></A></Languages>"));
    ASSERT_TRUE(englishOnly.has_value());
    // The new table replaces the old one as a whole instead of being merged into it. The current
    // language stays de_DE, but its map is gone, so the same label now comes from English as
    // "Begin".
    setLanguageTable(*englishOnly);
    EXPECT_FALSE(languageTable().contains(QStringLiteral("de_DE")));
    EXPECT_EQ(labelText(QStringLiteral("labelStartTime")), QStringLiteral("Begin"));
}

// Both tables hold a German labelStartTime, with different texts. A reader that sees either table
// whole gets "Startzeit" or "Anfang"; an empty text or the English fallback would mean it looked
// into a table half replaced, and is counted in mixed.
TEST_F(LanguageTableTest, ReadersInOtherThreadsSeeAWholeTable)
{
    const LanguageTable full = readFixture();
    LanguageTable other;
    other[QStringLiteral("en_US")][QStringLiteral("labelStartTime")] = QStringLiteral("Begin");
    other[QStringLiteral("de_DE")][QStringLiteral("labelStartTime")] = QStringLiteral("Anfang");
    setCurrentLanguage(QStringLiteral("de_DE"));
    // Set before the reader starts, because a lookup in the table still empty at that point would
    // be counted as mixed.
    setLanguageTable(full);

    std::atomic<bool> done{false};
    std::atomic<int> mixed{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                const QString start = labelText(QStringLiteral("labelStartTime"));
                if (start != QStringLiteral("Startzeit") && start != QStringLiteral("Anfang"))
                    mixed.fetch_add(1);
            }
        });
    // Even rounds set the small table and odd rounds the full one, so every round changes the
    // German text under the running reader.
    for (int i = 0; i < 2000; ++i)
        setLanguageTable(i % 2 ? full : other);
    // The reader loops until it sees this flag, so it has to be set before join(). The count is
    // compared after the join, when no more lookups can add to it.
    done.store(true);
    reader.join();
    EXPECT_EQ(mixed.load(), 0);
}

} // namespace
