#pragma once

#include <QString>

#include <string_view>

namespace Zor::Vyr
{

// Most characters of an error text that the service logs or stores: texts from a peer (fault
// messages, result logs) may be as long as a whole answer.
constexpr qsizetype ErrorTextLimit = 4096;

// `text` itself when it holds at most `limit` characters; otherwise its start and its end, joined
// by a note of how many characters were left out, at most `limit` characters in all. The end is
// kept because callers append what matters last ("try export again: yes").
QString boundedText(const QString& text, qsizetype limit = ErrorTextLimit);
// The same for UTF-8 text, of which only the kept bytes are converted; the note counts bytes.
QString boundedText(std::string_view utf8, qsizetype limit = ErrorTextLimit);

} // namespace Zor::Vyr
