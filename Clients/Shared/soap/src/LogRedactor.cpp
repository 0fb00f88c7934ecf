/*
 * Masks secrets in text that arrives in pieces, by way of a small state machine over a buffer of
 * unwritten text. Each piece is appended to the buffer and one loop works on it: as plain text it
 * looks for the earliest secret, writes what stands before it plus the mask, then carries on
 * behind it. A header value or an element's content has an end that may lie in a later piece, so
 * these two have states of their own that drop text until the end shows. The buffer and the state
 * carry over between calls; the final call empties both.
 */
#include <Zor/Vyr/Soap/SoapMessageLog.h>

#include <algorithm>
#include <cctype>

namespace Zor::Vyr::Soap
{

namespace
{

// Lower case is enough because the search ignores case. It also finds the tail of
// "Proxy-Authorization:", whose beginning is written as ordinary text.
constexpr std::string_view kHeaderName = "authorization:";
constexpr std::string_view kSecretElementSuffix = "password";
constexpr std::string_view kMask = "***";
// A start tag longer than this is taken for text: holding it back any longer could hold the
// whole log back.
constexpr size_t kMaxTagLength = 64 * 1024;
// Literal secrets shorter than this are only hidden where they stand in a password element or a
// header: replacing every "ab" of a message would garble it and hide nothing.
constexpr size_t kMinLiteralSecret = 4;

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // The sizes must be compared first: std::equal reads as many characters of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) {
                                                  // The cast matters for bytes above 127: std::tolower
                                                  // is undefined for negative values, which a signed
                                                  // char would give.
                                                  return std::tolower(static_cast<unsigned char>(x)) ==
                                                         std::tolower(static_cast<unsigned char>(y));
                                              });
}

size_t findIgnoringCase(std::string_view text, std::string_view what, size_t from = 0)
{
    if (what.size() > text.size())
        return std::string_view::npos;
    for (size_t i = from; i + what.size() <= text.size(); ++i)
        if (equalsIgnoringCase(text.substr(i, what.size()), what))
            return i;
    return std::string_view::npos;
}

// The colon counts as part of the name, so that "zor:password" is read in one go and isSecretName
// can cut off the prefix.
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' || c == ':';
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A name whose local part ends with "password" (Password, ProxyPassword, zor:password, ...).
bool isSecretName(std::string_view name)
{
    size_t colon = name.rfind(':');
    std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    // Example: "zor:ProxyPassword" has the local part "ProxyPassword", whose last 8 characters
    // match.
    return local.size() >= kSecretElementSuffix.size() &&
           equalsIgnoringCase(local.substr(local.size() - kSecretElementSuffix.size()), kSecretElementSuffix);
}

// A secret placed in XML text appears in its escaped form, so that form has to be searched for as
// well: "p&ss" becomes "p&amp;ss".
std::string xmlEscaped(std::string_view text)
{
    std::string out;
    for (char c : text)
    {
        switch (c)
        {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Partial is used for a tag that the end of the buffer cuts off; headers and literals are either
// found whole or not at all.
enum class Match
{
    None,
    Partial,
    Complete
};

struct Found
{
    Match match = Match::None;
    // npos is larger than any real position, so the first hit always counts as earlier.
    size_t start = std::string::npos;
};

} // namespace

LogRedactor::LogRedactor(std::vector<std::string> secrets)
{
    for (std::string& secret : secrets)
    {
        // The length is that of the unescaped text. Dropping empty secrets here is also what the
        // rest relies on: an empty one would match at position 0 without end, and holdBackFrom
        // subtracts 1 from the size.
        if (secret.size() < kMinLiteralSecret)
            continue;
        std::string escaped = xmlEscaped(secret);
        if (escaped != secret)
            m_secrets.push_back(std::move(escaped));
        m_secrets.push_back(std::move(secret));
    }
    // The longer first, so that a secret that holds another is masked whole.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

std::string LogRedactor::feed(std::string_view piece)
{
    m_pending.append(piece);
    return process(false);
}

std::string LogRedactor::finish()
{
    // Must run before the reset, since it still needs the buffer and the state. Afterwards the
    // object can take a new stream.
    std::string out = process(true);
    m_pending.clear();
    m_state = State::Text;
    return out;
}

// Returns the position up to which the buffer may be written; the text from there on must wait for
// the next piece. The smallest position that any of the checks asks for wins.
size_t LogRedactor::holdBackFrom(size_t from) const
{
    const std::string_view text(m_pending);
    size_t hold = text.size();
    // An unfinished tag may still turn out to be a password element.
    size_t lt = text.rfind('<');
    if (lt != std::string_view::npos && lt >= from && text.find('>', lt) == std::string_view::npos &&
        text.size() - lt <= kMaxTagLength)
        hold = std::min(hold, lt);
    // The beginning of a header name or of a literal secret at the very end.
    auto holdPrefixOf = [&](std::string_view word, bool ignoreCase)
    {
        // Starts at one less than the word, as process has already looked for whole words. Longer
        // beginnings are tried first, so the first match starts earliest: for "x Autho" five
        // characters match and the text is held from position 2.
        for (size_t length = std::min(word.size() - 1, text.size() - from); length > 0; --length)
        {
            std::string_view tail = text.substr(text.size() - length);
            std::string_view head = word.substr(0, length);
            if (ignoreCase ? equalsIgnoringCase(tail, head) : tail == head)
            {
                hold = std::min(hold, text.size() - length);
                return;
            }
        }
    };
    holdPrefixOf(kHeaderName, true);
    for (const std::string& secret : m_secrets)
        holdPrefixOf(secret, false);
    return std::max(hold, from);
}

std::string LogRedactor::process(bool final)
{
    std::string out;
    std::string_view text;
    for (;;)
    {
        // The view has to be taken anew in each round, because the erase calls below change the
        // string it looks at. For the same reason text is copied to the output before it is
        // erased.
        text = m_pending;
        if (m_state == State::InHeaderValue)
        {
            size_t end = text.find_first_of("\r\n");
            if (end == std::string_view::npos)
            {
                // No line end yet, so all of this is still credentials. The mask was written on
                // entering the state, which stays for the next piece.
                m_pending.clear();
                return out;
            }
            // The line end itself stays in the buffer and is written as text.
            m_pending.erase(0, end);
            m_state = State::Text;
            continue;
        }
        if (m_state == State::InSecretElement)
        {
            // Drop everything up to the closing tag of the element.
            size_t from = 0;
            size_t closing = std::string_view::npos;
            size_t partial = std::string_view::npos;
            while ((from = text.find("</", from)) != std::string_view::npos)
            {
                size_t nameEnd = from + 2;
                while (nameEnd < text.size() && isNameCharacter(text[nameEnd]))
                    ++nameEnd;
                size_t after = nameEnd;
                while (after < text.size() && isSpace(text[after]))
                    ++after;
                // The end tag may go on in the next piece. With "s3cret</zor:pass" the text from
                // position 6 is kept, and "word>" then completes it.
                if (after == text.size())
                {
                    partial = from;
                    break;
                }
                // Other end tags are skipped, so elements nested in the secret one are dropped
                // with it.
                if (text[after] == '>' && isSecretName(text.substr(from + 2, nameEnd - from - 2)))
                {
                    closing = from;
                    break;
                }
                from += 2;
            }
            if (closing != std::string_view::npos)
            {
                // The closing tag is kept and passes through as text: its "/" is no name
                // character, so the name read there is empty and not secret.
                m_pending.erase(0, closing);
                m_state = State::Text;
                continue;
            }
            // Keep what may begin the closing tag ("<" or "</name"); drop the rest.
            if (partial == std::string_view::npos && !text.empty() && text.back() == '<')
                partial = text.size() - 1;
            if (partial != std::string_view::npos && !final)
                m_pending.erase(0, partial);
            else
                m_pending.clear();
            return out;
        }

        // Text: find the earliest secret.
        Found header;
        size_t headerAt = findIgnoringCase(text, kHeaderName);
        if (headerAt != std::string_view::npos)
            header = {Match::Complete, headerAt};

        Found element;
        size_t elementContent = 0;
        for (size_t lt = text.find('<'); lt != std::string_view::npos; lt = text.find('<', lt + 1))
        {
            // Only the earliest secret counts in this round, so tags behind the header can wait.
            if (header.match != Match::None && lt > header.start)
                break;
            size_t nameEnd = lt + 1;
            while (nameEnd < text.size() && isNameCharacter(text[nameEnd]))
                ++nameEnd;
            // The name runs up to the end of the buffer: "<pass" may still become "<password>".
            if (nameEnd == text.size())
            {
                if (text.size() - lt <= kMaxTagLength)
                    element = {Match::Partial, lt};
                break;
            }
            if (!isSecretName(text.substr(lt + 1, nameEnd - lt - 1)))
                continue;
            size_t close = text.find('>', nameEnd);
            if (close == std::string_view::npos)
            {
                if (text.size() - lt <= kMaxTagLength)
                    element = {Match::Partial, lt};
                break;
            }
            // A character such as "=" straight after the name means that this is no start tag.
            if (text[nameEnd] != '>' && !isSpace(text[nameEnd]) && text[nameEnd] != '/')
                continue;
            if (text[close - 1] == '/')
                continue; // <password/>: nothing to hide
            element = {Match::Complete, lt};
            elementContent = close + 1;
            break;
        }

        Found literal;
        size_t literalLength = 0;
        for (const std::string& secret : m_secrets)
        {
            size_t at = text.find(secret);
            // At equal positions the earlier entry of the list stays, which is the longer one.
            if (at != std::string_view::npos && at < literal.start)
            {
                literal = {Match::Complete, at};
                literalLength = secret.size();
            }
        }

        const Found* first = nullptr;
        for (const Found* found : {&header, &element, &literal})
            if (found->match != Match::None && (!first || found->start < first->start))
                first = found;

        if (!first)
        {
            size_t safe = final ? text.size() : holdBackFrom(0);
            out.append(text.substr(0, safe));
            m_pending.erase(0, safe);
            return out;
        }

        if (first->match == Match::Partial)
        {
            // An unfinished tag at the end: wait for the rest, or write it as it is at the end
            // (no content of it has arrived).
            size_t safe = final ? text.size() : first->start;
            out.append(text.substr(0, safe));
            m_pending.erase(0, safe);
            return out;
        }

        if (first == &literal)
        {
            out.append(text.substr(0, literal.start));
            out.append(kMask);
            // The length is known, so no state change is needed. The mask goes to the output only
            // and is not searched again.
            m_pending.erase(0, literal.start + literalLength);
            continue;
        }

        if (first == &element)
        {
            out.append(text.substr(0, elementContent));
            // Written before any content is seen, so an empty element gets a mask too.
            out.append(kMask);
            m_pending.erase(0, elementContent);
            m_state = State::InSecretElement;
            continue;
        }

        // "Authorization:" [blanks] scheme [blank credentials] line end: keep the scheme word.
        size_t position = header.start + kHeaderName.size();
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        size_t wordEnd = position;
        while (wordEnd < text.size() && !isSpace(text[wordEnd]))
            ++wordEnd;
        // The word may be cut off, or be a lone credential without a scheme. Holding the header
        // from its start lets the next call judge it afresh.
        if (wordEnd == text.size() && !final)
        {
            out.append(text.substr(0, header.start));
            m_pending.erase(0, header.start);
            return out;
        }
        bool schemeThenCredentials = wordEnd < text.size() && (text[wordEnd] == ' ' || text[wordEnd] == '\t');
        // "Authorization: Basic abc" has its word end at 20 and keeps 21 characters, giving
        // "Authorization: Basic ***". In "Authorization: abc" followed by a line end, the only
        // word may be the credential, so just 15 are kept.
        size_t keep = schemeThenCredentials ? wordEnd + 1 : position;
        out.append(text.substr(0, keep));
        // Puts a blank before the mask when the header had none: "Authorization:abc" becomes
        // "Authorization: ***".
        if (!schemeThenCredentials && keep > 0 && text[keep - 1] != ' ' && text[keep - 1] != '\t')
            out += ' ';
        out.append(kMask);
        m_pending.erase(0, keep);
        m_state = State::InHeaderValue;
    }
}

} // namespace Zor::Vyr::Soap
