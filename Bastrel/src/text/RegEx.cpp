/*
 * Wraps boost::regex behind a class that reports failure by return value instead of by exception.
 * SetExpression() compiles a text into m_pExpression, Match() runs it on a copy of the subject
 * kept in m_sSearchText, and the tag getters read the groups from m_pResults. The results are
 * pointers into that copy, so the two have to change together. Tags are available just after a
 * successful Match() that was asked to keep its results.
 */
#include <Zor/RegEx.h>

#include <Zor/LogModule.h>

#include <boost/regex.hpp>

#include <cstring>
#include <exception>

namespace Zor
{

// SetExpression() casts the flags straight to the boost type, so the enumerators compared here
// must keep the same values as boost's.
static_assert(static_cast<unsigned int>(RegEx::perl) ==
              static_cast<unsigned int>(boost::regex_constants::perl));
static_assert(static_cast<unsigned int>(RegEx::basic) ==
              static_cast<unsigned int>(boost::regex_constants::basic));
static_assert(static_cast<unsigned int>(RegEx::extended) ==
              static_cast<unsigned int>(boost::regex_constants::extended));
static_assert(static_cast<unsigned int>(RegEx::literal) ==
              static_cast<unsigned int>(boost::regex_constants::literal));
static_assert(static_cast<unsigned int>(RegEx::icase) ==
              static_cast<unsigned int>(boost::regex_constants::icase));
static_assert(static_cast<unsigned int>(RegEx::nosubs) ==
              static_cast<unsigned int>(boost::regex_constants::nosubs));
static_assert(static_cast<unsigned int>(RegEx::mod_s) ==
              static_cast<unsigned int>(boost::regex_constants::mod_s));
static_assert(static_cast<unsigned int>(RegEx::mod_x) ==
              static_cast<unsigned int>(boost::regex_constants::mod_x));

// Expression and Results are completed here, which keeps the boost types they hold inside this
// source.
struct RegEx::Expression
{
    boost::regex regex;
};

struct RegEx::Results
{
    // A cmatch stores const char* pairs, here into the bytes of m_sSearchText, and owns no text.
    boost::cmatch match;
};

RegEx::RegEx() = default;

// A bad expression is logged and not thrown; the object is then left without an expression, which
// HasExpression() shows and which makes Match() return false.
RegEx::RegEx(const String& In_sExpression, const regex_flags& In_nFlags)
{
    if (!SetExpression(In_sExpression, In_nFlags))
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "wrong regular expression \"%s\"",
                        In_sExpression.c_str());
}

RegEx::RegEx(const char* In_pExpression, const regex_flags& In_nFlags)
{
    if (!SetExpression(In_pExpression, In_nFlags))
        LogModule::_LOG(LOG_TYPE_ERROR, __FILE__, __LINE__, LOG_INFO, "wrong regular expression \"%s\"",
                        In_pExpression ? In_pExpression : "");
}

RegEx::~RegEx()
{
    Clear();
}

// The old expression and results go first, so after a failure nothing of them remains. A null text
// is accepted with length 0 and compiled as the empty text.
bool RegEx::SetExpression(const char* In_pText, unsigned int In_nLength, const regex_flags& In_nFlags)
{
    Clear();
    if (!In_pText && In_nLength != 0)
        return false;
    // Compiled into a local object and moved to the member last, so that m_pExpression never holds
    // an expression whose assign() threw.
    auto expression = std::make_unique<Expression>();
    try
    {
        expression->regex.assign(In_pText ? In_pText : "", (In_pText ? In_pText : "") + In_nLength,
                                 static_cast<boost::regex_constants::syntax_option_type>(In_nFlags));
    }
    catch (const std::exception&)
    {
        return false;
    }
    m_pExpression = std::move(expression);
    return true;
}

bool RegEx::SetExpression(const char* In_pText, const regex_flags& In_nFlags)
{
    return SetExpression(In_pText, In_pText ? static_cast<unsigned int>(strlen(In_pText)) : 0u, In_nFlags);
}

bool RegEx::SetExpression(const String& In_sText, const regex_flags& In_nFlags)
{
    return SetExpression(In_sText.c_str(), In_sText.size(), In_nFlags);
}

void RegEx::Clear()
{
    // m_sSearchText is kept, so GetSearchText() still returns the last subject afterwards.
    m_pResults.reset();
    m_pExpression.reset();
}

bool RegEx::HasExpression() const
{
    return m_pExpression != nullptr;
}

bool RegEx::Match(const String& In_sText) const
{
    // Keeps no results, so the tag getters report nothing after this form.
    return Match(In_sText, MatchWhole, false);
}

// MatchWhole requires the whole text to match; another type searches for a match inside it.
// Although const, this replaces m_sSearchText and m_pResults, so threads sharing one object need a
// lock around the match and the reading of its tags.
bool RegEx::Match(const String& In_sText, MatchType In_nType, bool In_bKeepResults) const
{
    if (!m_pExpression)
        return false;
    m_sSearchText = In_sText;
    // Results of an earlier match point into the text just replaced.
    if (!In_bKeepResults)
        m_pResults.reset();
    // An expression compiled with no_except may be marked as failed instead of rejected.
    if (m_pExpression->regex.status() != 0)
    {
        // Results kept from an earlier call would point into the replaced text, so they go even
        // when the caller asked to keep results.
        m_pResults.reset();
        return false;
    }
    const char* begin = m_sSearchText.c_str();
    const char* end = begin + m_sSearchText.size();
    try
    {
        if (!In_bKeepResults)
            return In_nType == MatchWhole ? boost::regex_match(begin, end, m_pExpression->regex)
                                          : boost::regex_search(begin, end, m_pExpression->regex);
        if (!m_pResults)
            m_pResults = std::make_unique<Results>();
        const bool found = In_nType == MatchWhole
                               ? boost::regex_match(begin, end, m_pResults->match, m_pExpression->regex)
                               : boost::regex_search(begin, end, m_pResults->match, m_pExpression->regex);
        // A default cmatch has size 0, so GetTagCount() returns 0 after a failed match.
        if (!found)
            m_pResults->match = boost::cmatch();
        return found;
    }
    catch (const std::exception& e)
    {
        // Too complex a match (or one out of memory) is a failed match, never an exception.
        if (m_pResults)
            m_pResults->match = boost::cmatch();
        LogModule::_LOG(LOG_TYPE_WARNING, __FILE__, __LINE__, LOG_INFO,
                        "Match(const String& In_sText, MatchType In_nType, bool In_bKeepResults): %s",
                        e.what());
        return false;
    }
}

String RegEx::GetSearchText() const
{
    return m_sSearchText;
}

// Tag 0 is the whole match, so an expression with two groups gives 3. Groups that took no part in
// the match are counted as well.
unsigned int RegEx::GetTagCount() const
{
    if (!m_pExpression || !m_pResults)
        return 0;
    return static_cast<unsigned int>(m_pResults->match.size());
}

// A group that took no part gives the same empty String as one that matched nothing; GetTagStart()
// tells them apart, with -1 for the first.
String RegEx::GetTag(unsigned int In_nIndex)
{
    if (In_nIndex >= GetTagCount())
        return String();
    const auto& sub = m_pResults->match[static_cast<int>(In_nIndex)];
    if (!sub.matched)
        return String();
    return String(sub.first, static_cast<uint32_t>(sub.second - sub.first));
}

int RegEx::GetTagStart(unsigned int In_nIndex) const
{
    if (In_nIndex >= GetTagCount())
        return -1;
    const auto& sub = m_pResults->match[static_cast<int>(In_nIndex)];
    if (!sub.matched)
        return -1;
    // Both pointers refer to the same bytes, so the difference is the offset in the subject.
    return static_cast<int>(sub.first - m_sSearchText.c_str());
}

// One past the last byte: searching "ax42" for "x(\d+)" gives tag 1 the start 2 and the end 4.
int RegEx::GetTagEnd(unsigned int In_nIndex) const
{
    const int start = GetTagStart(In_nIndex);
    if (start < 0)
        return -1;
    const auto& sub = m_pResults->match[static_cast<int>(In_nIndex)];
    return start + static_cast<int>(sub.second - sub.first);
}

} // namespace Zor
