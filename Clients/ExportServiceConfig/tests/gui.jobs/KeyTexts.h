#pragma once

#include <QString>

namespace ZorTest
{

// A language table in which every shipped label key's text names the key: "en_US" shows the key
// itself, "de_DE" shows "de:" and the key. Starts on "en_US".
void installKeyTexts();
// The shipped texts, on "en_US".
void installShippedTexts();
// The text that "de_DE" of installKeyTexts shows for the key.
QString germanText(const QString& key);

} // namespace ZorTest
