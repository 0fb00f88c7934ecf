#pragma once

#include <Zor/String.h>

#include <memory>

namespace Zor
{

// One compiled regular expression (Perl syntax by default) over the library's strings: whole-text
// tests, searches, and the sub-expression results of the last match that kept them. One object
// serves one thread at a time: Match is const but replaces the search text and the results.
class RegEx
{
public:
    // The regular-expression library's syntax options, passed to it unchanged (combine with |).
    enum regex_flags : unsigned int
    {
        // Perl syntax (the default).
        perl = 0,
        // POSIX basic syntax.
        basic = (1u << 0) | (1u << 21) | (1u << 16),
        // POSIX extended syntax.
        extended = (1u << 8) | (1u << 21) | (1u << 9) | (1u << 16),
        // Every character is a literal.
        literal = 1u << 1,
        // White space and comments in the expression are ignored.
        mod_x = 1u << 11,
        // '.' matches a line break too.
        mod_s = 1u << 12,
        // Case is ignored.
        icase = 1u << 20,
        // Sub-expressions are not marked.
        nosubs = 1u << 22
    };

    // The kind of test: the whole text, or the first match anywhere (any value but MatchWhole).
    enum MatchType
    {
        MatchWhole = 0,
        MatchSearch = 1
    };

    // No expression.
    RegEx();
    // Compiles the expression; a rejected one is logged and leaves the object without expression.
    RegEx(const String& In_sExpression, const regex_flags& In_nFlags = perl);
    // Compiles the expression; a rejected one is logged and leaves the object without expression.
    RegEx(const char* In_pExpression, const regex_flags& In_nFlags = perl);
    // Drops the expression and the results.
    virtual ~RegEx();

    RegEx(const RegEx&) = delete;
    RegEx& operator=(const RegEx&) = delete;

    // Clears the object and compiles In_nLength bytes of In_pText; false (no expression) when rejected.
    bool SetExpression(const char* In_pText, unsigned int In_nLength, const regex_flags& In_nFlags = perl);
    // Clears the object and compiles the text up to its zero byte; false when rejected.
    bool SetExpression(const char* In_pText, const regex_flags& In_nFlags = perl);
    // Clears the object and compiles all bytes of the String; false when rejected.
    bool SetExpression(const String& In_sText, const regex_flags& In_nFlags = perl);
    // Drops the expression and the results.
    void Clear();
    // True when an expression is set.
    bool HasExpression() const;

    // True when the whole text matches; the text becomes the search text.
    bool Match(const String& In_sText) const;
    // Tests the whole text (MatchWhole) or searches it; with In_bKeepResults the results describe
    // the match afterwards. A match that exceeds the library's limits is logged and gives false.
    bool Match(const String& In_sText, MatchType In_nType, bool In_bKeepResults) const;
    // Match of the whole text.
    bool operator==(const String& In_sText) const { return Match(In_sText); }
    // Not a match of the whole text (true without an expression).
    bool operator!=(const String& In_sText) const { return !Match(In_sText); }

    // The text of the last match attempt.
    String GetSearchText() const;
    // Number of results of the kept match, the whole match counting as tag 0 (0 without any).
    unsigned int GetTagCount() const;
    // The text of result In_nIndex; empty out of range, without expression or kept results.
    String GetTag(unsigned int In_nIndex);
    // Offset in the search text where result In_nIndex starts; -1 out of range, without expression,
    // without kept results or for a sub-expression that took no part.
    int GetTagStart(unsigned int In_nIndex) const;
    // GetTagStart plus the result's length; -1 where GetTagStart is -1.
    int GetTagEnd(unsigned int In_nIndex) const;

private:
    struct Expression;
    struct Results;

    std::unique_ptr<Expression> m_pExpression;
    mutable std::unique_ptr<Results> m_pResults;
    mutable String m_sSearchText;
};

// Both option sets together.
inline RegEx::regex_flags operator|(RegEx::regex_flags In_nLeft, RegEx::regex_flags In_nRight)
{
    return static_cast<RegEx::regex_flags>(static_cast<unsigned int>(In_nLeft) |
                                           static_cast<unsigned int>(In_nRight));
}

} // namespace Zor
