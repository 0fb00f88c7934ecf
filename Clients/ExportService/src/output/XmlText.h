#pragma once

#include <QByteArray>
#include <QString>

namespace Zor::Vyr
{

// Deepest element nesting accepted in XML from outside. Qt's DOM copies, writes and frees its
// trees by recursion, so a deep enough document overflows the stack; real documents stay far
// below this.
constexpr int MaxXmlDepth = 256;

// False when an element of the XML lies deeper than `maxDepth` levels (the root is level 1).
// Checked with a streaming reader, before any tree is built; a document that is malformed before
// that depth passes here and is refused by the parser that follows.
bool xmlDepthWithin(const QByteArray& xml, int maxDepth = MaxXmlDepth);

// Values reach the metadata files from the recording system (chat texts, customer fields) and
// may hold characters that XML 1.0 cannot carry (control characters, U+FFFE, U+FFFF, lone
// surrogates). Qt's stream writer drops them and flags an error, so such a conversation would
// fail on every retry; they are written as U+FFFD instead and counted, so the caller can warn
// once per conversation.
class XmlTextGuard
{
public:
    // The text with every character that XML 1.0 cannot carry replaced by U+FFFD.
    QString clean(const QString& text);

    // Characters replaced so far.
    int replaced() const { return m_replaced; }
    // Adds the other's count (a step that used a guard of its own).
    void add(int count) { m_replaced += count; }

    // True for a UTF-16 unit sequence XML 1.0 cannot carry at position i of text (a lone
    // surrogate counts, a valid pair does not).
    static bool isForbiddenAt(const QString& text, qsizetype i);

private:
    int m_replaced = 0;
};

// True when the text is an XML 1.0 name (an element or attribute name without a prefix colon
// rule): a name start character, then name characters.
bool isXmlName(const QString& name);

} // namespace Zor::Vyr
