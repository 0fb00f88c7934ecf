/*
 * Reads translated labels from an XML file and serves them to the whole process. readLanguageFile
 * builds a table from language code to a map of keys and texts but publishes nothing;
 * setLanguageTable and setCurrentLanguage do that, each on its own. labelText then looks a key up
 * in the current language and, failing that, in the fallback language. Until a table is set,
 * lookups give an empty string.
 */
#include <Zor/Vyr/LanguageTable.h>

#include <Zor/Section.h>
#include <Zor/String.h>

#include <QFile>
#include <QMutex>
#include <QMutexLocker>

namespace Zor::Vyr
{

const char* const s_fallbackLanguage = "en_US";
const char* const s_languageLabelPrefix = "labelFRWConfigurationLanguage_";

namespace
{

// The table and the language, published under one short lock; readers take a copy of the
// implicitly shared table and look up in it without the lock.
struct Published
{
    QMutex mutex;
    LanguageTable table;
    QString language;
};

// Built at the first call, which C++ makes thread-safe, so other static initialisers may use it
// whatever their order.
Published& published()
{
    static Published instance;
    return instance;
}

// A missing value and an empty one both come back as an empty string; callers treat the two alike.
QString text(const Zor::Section& section, const char* key)
{
    if (!section.hasValue(key))
        return QString();
    const Zor::String& bytes = section.getValue(key).getString();
    return QString::fromUtf8(bytes.c_str(), static_cast<qsizetype>(bytes.size()));
}

QString lookup(const LanguageTable& table, const QString& language, const QString& key)
{
    const auto map = table.constFind(language);
    if (map == table.constEnd())
        return QString();
    return map->value(key);
}

} // namespace

std::optional<LanguageTable> readLanguageFile(const QString& path)
{
    Zor::Section root;
    if (!root.ReadFile(QFile::encodeName(path).constData(), true, Zor::Section::s_defaultReadCharset,
                       Zor::String::s_defaultCharset))
        return std::nullopt;

    const Zor::Section& constRoot = root;
    const QString prefix = QLatin1String(s_languageLabelPrefix);
    LanguageTable table;
    const unsigned int languageCount = constRoot.getSectionCount();
    for (unsigned int i = 0; i < languageCount; ++i)
    {
        const Zor::Section& language = constRoot.getSection(i);
        const QString code = text(language, "hreflan");
        if (code.isEmpty())
            continue;
        LanguageMap map;
        // These keys go in even when the language lacks them. The empty text counts as
        // untranslated in labelText, so the fallback language's pattern is used.
        for (const char* key : {"datepattern", "datetimepattern", "timepattern", "country"})
            map.insert(QLatin1String(key), text(language, key));
        const unsigned int labelCount = language.getSectionCount();
        for (unsigned int n = 0; n < labelCount; ++n)
        {
            const Zor::Section& label = language.getSection(n);
            const Zor::String& name = label.getSectionName();
            const QString key = QString::fromUtf8(name.c_str(), static_cast<qsizetype>(name.size()));
            const QString value = text(label, "Value");
            if (key.contains(prefix))
            {
                // The language's name: stored under its code (the key without the prefix's length).
                if (!value.isEmpty())
                    map.insert(key.mid(prefix.size()), value);
            }
            else if (!key.isEmpty() && !value.isEmpty())
                map.insert(key, value);
        }
        // A later section with the same code replaces the earlier map as a whole; the two are not
        // merged.
        table.insert(code, map);
    }
    return table;
}

LanguageTable languageTable()
{
    QMutexLocker locker(&published().mutex);
    return published().table;
}

void setLanguageTable(LanguageTable table)
{
    QMutexLocker locker(&published().mutex);
    // After the swap the parameter holds the old table. It is destroyed after the locker, so
    // freeing a large table does not keep readers waiting.
    published().table.swap(table);
}

QString currentLanguage()
{
    QMutexLocker locker(&published().mutex);
    return published().language;
}

void setCurrentLanguage(const QString& code)
{
    QMutexLocker locker(&published().mutex);
    published().language = code;
}

QString labelText(const QString& key)
{
    LanguageTable table;
    QString language;
    {
        // Table and language are copied under the same lock, so no change can fall between the two
        // reads. The inner block ends the lock before the lookups.
        QMutexLocker locker(&published().mutex);
        table = published().table;
        language = published().language;
    }
    // With "de_DE" current and a key found only under "en_US", this lookup is empty and the one
    // below answers. A key missing from both gives an empty string.
    const QString translated = lookup(table, language, key);
    if (!translated.isEmpty())
        return translated;
    return lookup(table, QLatin1String(s_fallbackLanguage), key);
}

} // namespace Zor::Vyr
