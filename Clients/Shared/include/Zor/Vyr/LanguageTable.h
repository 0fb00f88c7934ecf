#pragma once

#include <QHash>
#include <QString>

#include <optional>

namespace Zor::Vyr
{

// Key to text, for one language. Always holds "datepattern", "datetimepattern", "timepattern"
// and "country" (possibly empty).
using LanguageMap = QHash<QString, QString>;
// Language code ("en_US") to its texts.
using LanguageTable = QHash<QString, LanguageMap>;

// The language every lookup falls back to.
extern const char* const s_fallbackLanguage;
// The key prefix of a label that names a language: the rest of the key is a language code.
extern const char* const s_languageLabelPrefix;

// Reads a language file ("Languages.xml"): one child of the root per language, named anyhow, with
// the values hreflan, datepattern, datetimepattern, timepattern and country and one child per
// label whose value Value is the text. Nothing when the file cannot be read as XML.
std::optional<LanguageTable> readLanguageFile(const QString& path);

// The process-wide table that labelText reads. Replaced as a whole: a reader in another thread
// sees the complete old table or the complete new one.
LanguageTable languageTable();
void setLanguageTable(LanguageTable table);

// The language of the lookups (the job configuration's language code); empty until set.
QString currentLanguage();
void setCurrentLanguage(const QString& code);

// The key's text in the current language; when that language has no text for it (or an empty
// one), its text in "en_US"; else an empty text. Safe from any thread; changes nothing.
QString labelText(const QString& key);

} // namespace Zor::Vyr
