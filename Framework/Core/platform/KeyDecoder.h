#pragma once

#include <QByteArray>
#include <vector>

namespace Zor::Vyr
{

// Turns console input bytes into keys. With terminal sequences on, the escape sequences of
// xterm, rxvt and the Linux console for F1..F10 become function keys, other sequences
// (arrows, Home, Delete, modified keys) are dropped, and a lone ESC is the escape key.
class KeyDecoder
{
public:
    // One decoded key.
    struct Key
    {
        // Kind of key.
        enum class Kind
        {
            Char,          // an ordinary byte (value)
            Function,      // F1..F10 (value 1..10)
            Escape,        // the escape key alone
            Backspace,     // backspace (8) or delete (127)
            LineFeed,      // 10
            CarriageReturn // 13
        };
        Kind kind;
        int value;
        // Equal kind and value.
        bool operator==(const Key& In_Other) const = default;
    };

    // A decoder; In_bTerminal turns escape-sequence decoding on.
    explicit KeyDecoder(bool In_bTerminal) : m_bTerminal(In_bTerminal) {}

    // Decodes the bytes; a sequence cut at the end stays pending until more bytes or flush.
    std::vector<Key> feed(const QByteArray& In_Bytes);
    // Ends a pending sequence: a lone ESC becomes the escape key, anything longer is dropped.
    std::vector<Key> flush();
    // True while a sequence is incomplete.
    bool pending() const { return !m_Sequence.isEmpty(); }

private:
    void plainByte(unsigned char In_cByte, std::vector<Key>& Out_Keys);
    void sequenceDone(std::vector<Key>& Out_Keys);

    bool m_bTerminal;
    QByteArray m_Sequence;
};

} // namespace Zor::Vyr
