/*
 * Splits a byte stream into keys and keeps an unfinished escape sequence between calls. Bytes
 * outside a sequence are translated one by one; with terminal decoding on, an ESC opens a sequence
 * that collects bytes until it is complete and then yields a function key or nothing. An ESC at
 * the end of the input stays undecided, so the caller has to flush once no more bytes are
 * expected.
 */
#include "KeyDecoder.h"

namespace Zor::Vyr
{
namespace
{

// Length limit including the ESC, so a sequence that never ends cannot swallow input without
// bound.
constexpr qsizetype s_nMaxSequence = 16;

// F1..F10 of a finished sequence (without its ESC), 0 for any other key.
int functionKey(const QByteArray& In_Body)
{
    // SS3 form of xterm and tmux: O P .. O S.
    if (In_Body.size() == 2 && In_Body[0] == 'O' && In_Body[1] >= 'P' && In_Body[1] <= 'S')
        return In_Body[1] - 'P' + 1;
    // Linux console: [ [ A .. [ [ E.
    if (In_Body.size() == 3 && In_Body.startsWith("[[") && In_Body[2] >= 'A' && In_Body[2] <= 'E')
        return In_Body[2] - 'A' + 1;
    // CSI number ~ of xterm and rxvt, without modifiers.
    if (In_Body.size() >= 3 && In_Body[0] == '[' && In_Body.endsWith('~'))
    {
        bool ok = false;
        // "[15~" leaves "15" and gives F5; with a modifier, "15;2" is no number and gives no key.
        const int number = In_Body.mid(1, In_Body.size() - 2).toInt(&ok);
        if (!ok)
            return 0;
        // The numbering has a gap at 16: F5 is 15 and F6 is 17.
        switch (number)
        {
        case 11:
            return 1;
        case 12:
            return 2;
        case 13:
            return 3;
        case 14:
            return 4;
        case 15:
            return 5;
        case 17:
            return 6;
        case 18:
            return 7;
        case 19:
            return 8;
        case 20:
            return 9;
        case 21:
            return 10;
        default:
            return 0;
        }
    }
    return 0;
}

// True when the sequence (without its ESC) is complete.
bool sequenceComplete(const QByteArray& In_Body)
{
    if (In_Body.isEmpty())
        return false;
    const char first = In_Body[0];
    if (first == 'O')
        return In_Body.size() >= 2;
    if (first != '[')
        return true;
    if (In_Body.size() < 2)
        return false;
    // The second '[' lies in the range of final bytes tested below, so without this case "[[A"
    // would end one byte early.
    if (In_Body[1] == '[')
        return In_Body.size() >= 3;
    const unsigned char last = static_cast<unsigned char>(In_Body.back());
    // Digits and ';' lie below 0x40 and continue the sequence; a letter or '~' ends it.
    return In_Body.size() >= 2 && last >= 0x40 && last <= 0x7e;
}

} // namespace

std::vector<KeyDecoder::Key> KeyDecoder::feed(const QByteArray& In_Bytes)
{
    std::vector<Key> keys;
    for (char raw : In_Bytes)
    {
        const unsigned char byte = static_cast<unsigned char>(raw);
        if (!m_Sequence.isEmpty())
        {
            // A second ESC also comes here: the first becomes the escape key and the second starts
            // a new pending sequence.
            if (m_Sequence.size() == 1 && byte != '[' && byte != 'O')
            {
                // ESC followed by something that starts no sequence: the escape key, then the byte.
                m_Sequence.clear();
                keys.push_back({Key::Kind::Escape, 27});
                plainByte(byte, keys);
                continue;
            }
            m_Sequence += raw;
            // ESC [ 1 5 ~ completes at '~'; a sequence that reaches the limit is handed over as it
            // is.
            if (sequenceComplete(m_Sequence.mid(1)) || m_Sequence.size() >= s_nMaxSequence)
                sequenceDone(keys);
            continue;
        }
        plainByte(byte, keys);
    }
    return keys;
}

std::vector<KeyDecoder::Key> KeyDecoder::flush()
{
    std::vector<Key> keys;
    if (m_Sequence.size() == 1)
        keys.push_back({Key::Kind::Escape, 27});
    m_Sequence.clear();
    return keys;
}

void KeyDecoder::plainByte(unsigned char In_cByte, std::vector<Key>& Out_Keys)
{
    switch (In_cByte)
    {
    case 27:
        // Without terminal decoding nothing is ever stored here, so feed treats each byte on its
        // own.
        if (m_bTerminal)
            m_Sequence = QByteArray(1, '\x1b');
        else
            Out_Keys.push_back({Key::Kind::Escape, 27});
        return;
    case 8:
    case 127:
        // The value keeps apart which of the two bytes arrived.
        Out_Keys.push_back({Key::Kind::Backspace, In_cByte});
        return;
    case 10:
        Out_Keys.push_back({Key::Kind::LineFeed, 10});
        return;
    case 13:
        Out_Keys.push_back({Key::Kind::CarriageReturn, 13});
        return;
    default:
        Out_Keys.push_back({Key::Kind::Char, In_cByte});
        return;
    }
}

void KeyDecoder::sequenceDone(std::vector<Key>& Out_Keys)
{
    const int key = functionKey(m_Sequence.mid(1));
    // Cleared even for an unknown sequence, so that the next byte starts afresh.
    m_Sequence.clear();
    if (key > 0)
        Out_Keys.push_back({Key::Kind::Function, key});
}

} // namespace Zor::Vyr
