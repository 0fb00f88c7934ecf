/*
 * Checks a tree of Sections, which hold a kind, a name, keyed values and child Sections, through
 * lookup, copying, insertion, removal, merging, conversion and comparison. Trees are built by hand
 * or read by parse, then compared as the one-line text from dump: kind letter, quoted name, values
 * in braces, children in brackets. Refused operations throw a text, which thrownText captures so
 * that the wording can be compared too. NotFound and the XML head are shared by all tests, so
 * writes are tried on copies of them.
 */
#include <Zor/Int64.h>
#include <Zor/Section.h>

#include "SectionDump.h"

#include <gtest/gtest.h>

#include <string>

using Zor::Section;
using Zor::String;
using ZorTest::dump;

namespace
{
// The text of a String thrown by a Section operation, or of a C string.
template <class F>
std::string thrownText(F&& In_call)
{
    try
    {
        In_call();
    }
    catch (const String& error)
    {
        // Built with the explicit size, so a zero byte inside the message would not cut it short.
        return std::string(error.c_str(), error.size());
    }
    catch (const char* error)
    {
        return error;
    }
    // Differs from the messages the tests expect, so a call that fails to throw shows up as a
    // plain mismatch.
    return "<nothing thrown>";
}

// With KeepAll the result is a container and the root element is its section 0, which is why
// callers add getSection(0U). With ElementsOnly the result is the root element itself.
Section parse(const char* In_pText, Section::NormalizeMode In_nMode = Section::KeepAll)
{
    Section s;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and this
    // function returns a Section.
    EXPECT_TRUE(s.ReadFromString(In_pText, In_nMode, String::s_defaultCharset, String::s_defaultCharset))
        << In_pText;
    return s;
}
} // namespace

TEST(SectionTree, DefaultAndNotFound)
{
    Section empty;
    EXPECT_TRUE(empty.isValid());
    EXPECT_EQ(empty.getSectionType(), Section::Element);
    EXPECT_EQ(dump(empty), "E''");
    EXPECT_NO_THROW(empty.add(Section("child")));

    EXPECT_FALSE(Section::NotFound.isValid());
    EXPECT_FALSE(Section::Value::NotFound.isValid());
    // A copy of NotFound is invalid as well, so the refused writes below can be tried without
    // touching the shared object.
    Section copy = Section::NotFound;
    EXPECT_FALSE(copy.isValid());
    EXPECT_EQ(thrownText([&] { copy.add(Section("x")); }), "section not valid in Section::(\"x\")");
    EXPECT_EQ(thrownText([&] { copy.add(Section::Value("k", "v")); }),
              "section not valid in Section::add(\"k\")");
    EXPECT_EQ(thrownText([&] { copy.setSectionName("n"); }),
              "section not valid in Section::setSectionName(\"n\")");
    EXPECT_EQ(thrownText([&] { copy.setToXML(); }), "section not valid in Section::setToXML()");
    // The refused calls must not have turned the copy into a usable Section on the way.
    EXPECT_FALSE(copy.isValid());
    Section::Value value = Section::Value::NotFound;
    EXPECT_EQ(thrownText([&] { value.setString("t"); }),
              "section not valid in Section::Value::setString(\"t\")");
    EXPECT_EQ(thrownText([&] { value.setKey("k"); }), "section not valid in Section::Value::setKey(\"k\")");
    EXPECT_EQ(dump(Section::getXMLHead()), "P'xml'{version='1.0' encoding='UTF-8'}");

    // A failed read leaves a usable Section that is not NotFound.
    Section failed;
    // Malformed text on a valid Section is reported by false; only a read into an invalid Section
    // throws, as the last check shows.
    EXPECT_FALSE(failed.ReadFromString("<a>", true, Section::s_defaultReadCharset, String::s_defaultCharset));
    EXPECT_TRUE(failed.isValid());
    EXPECT_EQ(thrownText([&] { copy.ReadFromString("<a/>", true, "UTF-8", "UTF-8"); }),
              "section not valid in Section::ReadFromString(\"<a/>\"...)");
}

// The shared default Value is deleted at unload after the VariantString type: reading its typed
// value must leave nothing behind that would then be released (the sanitizer build sees the exit).
TEST(SectionTree, DefaultValueTypedViewSurvivesUnload)
{
    // The threadsafe style runs the test binary anew for the child, so the statement starts in a
    // fresh process and not in a fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto readDefault = []
    {
        const Section::Value value;
        const bool empty = value.getValue().toString().isEmpty() && value.getString().isEmpty();
        // Writing to the copy must not reach the default it came from; the last condition of the
        // exit code checks that.
        Section::Value copy = value;
        copy.setString("x");
        // exit, unlike _exit, runs the static destructors, which is the phase under test. The
        // checks are folded into the exit code because the parent sees only that.
        exit(empty && copy.getString() == String("x") && value.getString().isEmpty() ? 0 : 1);
    };
    EXPECT_EXIT(readDefault(), testing::ExitedWithCode(0), "");
}

TEST(SectionTree, LookupsFindTheFirstMatchAndOnlyNonConstOnesAppend)
{
    // KeepAll keeps the comment, so the children are 0 comment, 1 b with n=1, 2 c and 3 b with
    // n=2.
    Section s = parse("<r><!--b--><b n=\"1\"/><c/><b n=\"2\"/></r>").getSection(0U);
    const Section& cs = s;
    EXPECT_EQ(cs.getSectionIndex("b"), 1U);
    // The second argument is where the search starts: from 2 it passes over the b at 1 and finds
    // 3, and from 4, the count, it finds nothing.
    EXPECT_EQ(cs.getSectionIndex("b", 2), 3U);
    EXPECT_EQ(cs.getSectionIndex("b", 4), 0xFFFFFFFFU);
    // A null name matches by kind alone.
    EXPECT_EQ(cs.getSectionIndex(nullptr, 0, Section::Comment), 0U);
    EXPECT_EQ(cs.getSectionIndex(nullptr, 0, Section::Element), 1U);
    EXPECT_EQ(dump(cs["b"]), "E'b'{n='1'}");
    EXPECT_EQ(dump(cs[3]), "E'b'{n='2'}");
    EXPECT_TRUE(cs.hasSection("b"));
    EXPECT_TRUE(cs.hasSection(String("b"), Section::Element));
    EXPECT_FALSE(cs.hasSection("x"));

    // A comment of that name is no element.
    Section onlyComment = parse("<r><!--x--></r>").getSection(0U);
    onlyComment.getSection(0U).setSectionName("x");
    EXPECT_FALSE(onlyComment.hasSection("x"));
    EXPECT_TRUE(onlyComment.hasSection("x", Section::Comment));

    // Through the const reference a miss returns an invalid object and adds nothing, so the counts
    // below stay at 4 and 0.
    EXPECT_FALSE(cs["missing"].isValid());
    EXPECT_FALSE(cs("missing").isValid());
    EXPECT_EQ(cs.getSectionCount(), 4U);
    EXPECT_EQ(cs.getValueCount(), 0U);

    // The same lookup on the non-const object appends an element, taking the count from 4 to 5.
    Section& added = s["missing"];
    EXPECT_TRUE(added.isValid());
    EXPECT_EQ(s.getSectionCount(), 5U);
    // The second lookup finds the element just added instead of appending another, so both
    // addresses are equal.
    EXPECT_EQ(&s["missing"], &s.getSection(4U));
    Section::Value& v = s("key");
    EXPECT_EQ(v.getString(), String(""));
    EXPECT_EQ(s.getValueCount(), 1U);
    s("key") = String("text");
    EXPECT_EQ(cs("key").getString(), String("text"));
    EXPECT_EQ(cs.getValueIndex("key"), 0U);
    EXPECT_TRUE(cs.hasValue("key"));

    // The const and non-const overloads word their error differently, so the text also proves
    // which one ran.
    EXPECT_EQ(thrownText([&] { s.getSection(9U); }), "index out of range in Section::getSection(9)");
    EXPECT_EQ(thrownText([&] { cs.getSection(9U); }),
              "index out of range in const Section::getSection(9) const");
    EXPECT_EQ(thrownText([&] { s.getValue(5U); }), "index out of range in Section::getValue(5)");
    EXPECT_EQ(thrownText([&] { cs.getValue(5U); }), "index out of range in const Section::getValue(5) const");
}

TEST(SectionTree, CopiesAreIndependent)
{
    const Section original = parse("<r><job id=\"1\"><opt v=\"a\"/></job></r>", Section::ElementsOnly);
    Section copy = original;
    // The change is made two levels down, where a copy that still shared its children would alter
    // the original.
    copy["job"]["opt"]("v").setString("b");
    copy["job"].add(Section("new"));
    EXPECT_EQ(dump(original), "E'r'[E'job'{id='1'}[E'opt'{v='a'}]]");
    EXPECT_EQ(dump(copy), "E'r'[E'job'{id='1'}[E'opt'{v='b'} E'new']]");

    // Adding a Section to itself adds its contents as they were.
    Section self("s");
    self.add(Section("a"));
    self.add(self);
    EXPECT_EQ(dump(self), "E's'[E'a' E's'[E'a']]");
}

TEST(SectionTree, InsertAtTheCountAppends)
{
    Section s("s");
    s.add(Section("a"));
    s.insert(1, Section("c"));
    s.insert(0, Section("first"));
    s.insert(0, Section::Value("k", "v"));
    // Values and sections are indexed separately: 1 is the end of the value list here although
    // there are three sections.
    s.insert(1, Section::Value("last", "w"));
    EXPECT_EQ(dump(s), "E's'{k='v' last='w'}[E'first' E'a' E'c']");
}

TEST(SectionTree, InsertErrorsAndRemoval)
{
    Section s("s");
    s.add(Section("a"));
    s.add(Section(Section::Comment, "b"));
    s.add(Section("b"));
    s.add(Section::Value("k", "1"));
    s.add(Section::Value("k", "2"));
    EXPECT_EQ(dump(s.insert(3, Section("end"))), "E'end'");
    // The insert above raised the section count to 4, so 4 would still append and 5 is the first
    // index refused.
    EXPECT_EQ(thrownText([&] { s.insert(5, Section("x")); }),
              "index out of range in Section::insert(5,\"x\")");
    EXPECT_EQ(thrownText([&] { s.insert(3, Section::Value("x", "")); }),
              "index out of range in Section::(3,\"x\")");

    // Removal by name looks for elements, so it passes over the comment b at index 1 and takes the
    // element at 2.
    EXPECT_EQ(dump(s.removeSection(String("b"))), "E'b'");
    EXPECT_EQ(dump(s), "E's'{k='1' k='2'}[E'a' C'b' E'end']");
    const Section miss = s.removeSection(String("b"));
    EXPECT_FALSE(miss.isValid());
    EXPECT_EQ(s.getSectionCount(), 3U);
    EXPECT_EQ(dump(s.removeSection(0U)), "E'a'");
    EXPECT_EQ(thrownText([&] { s.removeSection(7U); }), "index out of range in Section::getSection(7)");
    // Of two values with the same key the first goes, which leaves "2" at index 0 for the removal
    // by index below.
    EXPECT_EQ(s.removeValue(String("k")).getString(), String("1"));
    EXPECT_FALSE(s.removeValue(String("none")).isValid());
    EXPECT_EQ(s.removeValue(0U).getString(), String("2"));
    EXPECT_EQ(thrownText([&] { s.removeValue(0U); }), "index out of range in Section::getValue(0)");
}

TEST(SectionTree, CopyMoveAndSet)
{
    Section target("t");
    target.add(Section::Value("own", "1"));
    Section source("src");
    source.add(Section("child"));
    source.add(Section::Value("v", "2"));
    // copy appends the other's values and children to those already there, and the target keeps
    // its own name.
    target.copy(source);
    EXPECT_EQ(dump(target), "E't'{own='1' v='2'}[E'child']");
    // Moving a Section into itself must work on its contents as they were, so both lists double
    // once and nothing is lost.
    target.move(target);
    EXPECT_EQ(dump(target), "E't'{own='1' v='2' own='1' v='2'}[E'child' E'child']");

    Section comment(Section::Comment, "c");
    Section document(Section::Document);
    EXPECT_EQ(thrownText([&] { comment.copy(document); }),
              "sectiontypes does not match in Section::copy(\"\")");

    // set takes the other's kind and lists but keeps the name.
    Section kept("keptName");
    kept.add(Section::Value("gone", ""));
    kept.set(source);
    EXPECT_EQ(dump(kept), "E'keptName'{v='2'}[E'child']");
    EXPECT_EQ(dump(source), "E'src'{v='2'}[E'child']");
    kept.set(Section(Section::Document, "d"));
    EXPECT_EQ(kept.getSectionType(), Section::Document);
    EXPECT_EQ(thrownText([&] { kept.set(Section(Section::Comment, "x")); }),
              "sectiontypes does not match in Section::move(\"x\")");

    // Refused before anything changes.
    Section before("before");
    before.add(Section::Value("v", "1"));
    // The check comes before the old lists are dropped; the message quotes the name of the target,
    // not of the argument.
    EXPECT_EQ(thrownText([&] { before.set(Section::NotFound); }),
              "section not valid in Section::setSectionName(\"before\")");
    EXPECT_EQ(dump(before), "E'before'{v='1'}");
    EXPECT_TRUE(before.isValid());
}

TEST(SectionTree, SetToXml)
{
    Section one("root");
    one.add(Section("a"));
    // The element becomes a document, and the head goes in front of the one child it may have.
    one.setToXML();
    EXPECT_EQ(dump(one), "D'root'[P'xml'{version='1.0' encoding='UTF-8'} E'a']");

    Section two("root");
    two.add(Section("a"));
    two.add(Section("b"));
    EXPECT_EQ(thrownText([&] { two.setToXML(); }),
              "section has more than one sub section in Section::setToXML()");
    // Refused before the kind changes.
    EXPECT_EQ(two.getSectionType(), Section::Element);

    // The shared head is not changed through a copy.
    Section head = Section::getXMLHead();
    head("version").setString("2.0");
    EXPECT_EQ(Section::getXMLHead()("version").getString(), String("1.0"));
}

TEST(SectionTree, TextSections)
{
    // The cast selects the const overload, which gives an empty text for a childless element and
    // need not create one.
    EXPECT_EQ(static_cast<const Section&>(Section("e")).getText(), String(""));
    EXPECT_TRUE(Section("e").isText());
    const Section element = parse("<a><b/></a>", Section::ElementsOnly);
    EXPECT_FALSE(element.isText());
    EXPECT_EQ(thrownText([&] { element.getText(); }), "Not a text type section");
    // A comment as the only child counts as text, while a text and a comment together are refused
    // as multiple sections.
    const Section comment = parse("<a><!--c--></a>").getSection(0U);
    EXPECT_EQ(comment.getText(), String("c"));
    const Section two = parse("<a>x<!--c--></a>").getSection(0U);
    EXPECT_EQ(thrownText([&] { two.getText(); }), "Multiple Sections not supported");

    Section writable("w");
    // The non-const overload has to create the text child, as the caller needs something to write
    // into.
    writable.getText() = String("set through the reference");
    EXPECT_EQ(dump(writable), "E'w'[T'set through the reference']");

    Section mixed = two;
    // setText replaces all children, here a text and a comment, and a second call replaces the
    // text again.
    mixed.setText("only");
    EXPECT_EQ(dump(mixed), "E'a'[T'only']");
    mixed.setText("again");
    EXPECT_EQ(dump(mixed), "E'a'[T'again']");
    EXPECT_EQ(dump(two), "E'a'[T'x' C'c']");
}

TEST(SectionTree, TokensAndValues)
{
    Section s = parse("<s><a>1</a><b/><c><d/></c></s>").getSection(0U);
    // a and b become values and are removed because of the true. c holds an element, so it stays,
    // and the result is false to say that not everything was converted.
    EXPECT_FALSE(s.tokensToValues("p.", true));
    EXPECT_EQ(dump(s), "E's'{p.a='1' p.b=''}[E'c'[E'd']]");

    Section keep = parse("<s><a>1</a></s>").getSection(0U);
    EXPECT_TRUE(keep.tokensToValues("", false));
    EXPECT_EQ(dump(keep), "E's'{a='1'}[E'a'[T'1']]");

    Section values("v");
    values.add(Section::Value("p.x", "1"));
    values.add(Section::Value("other", "2"));
    values.add(Section::Value("p.y", "3"));
    // Only keys that start with the prefix are turned into children, and the prefix is cut off:
    // p.x becomes x.
    values.valuesToTokens("p.", true);
    EXPECT_EQ(dump(values), "E'v'{other='2'}[E'x'[T'1'] E'y'[T'3']]");
    Section all("v");
    all.add(Section::Value("k", "t"));
    all.valuesToTokens("", false);
    EXPECT_EQ(dump(all), "E'v'{k='t'}[E'k'[T't']]");
}

TEST(SectionTree, ComparisonOrdersByKindNameValuesAndChildren)
{
    // The kind is compared before the name, otherwise "b" would sort after "a".
    EXPECT_LT(Section(Section::Element, "b").compare(Section(Section::Document, "a")), 0);
    EXPECT_LT(Section("a").compare(Section("b")), 0);
    Section withValue("a");
    withValue.add(Section::Value("k", "v"));
    EXPECT_GT(withValue.compare(Section("a")), 0);
    EXPECT_EQ(parse("<a k=\"v\"><b/></a>", Section::ElementsOnly)
                  .compare(parse("<a k=\"v\"><b/></a>", Section::ElementsOnly)),
              0);
    EXPECT_NE(
        parse("<a k=\"v\"/>", Section::ElementsOnly).compare(parse("<a k=\"w\"/>", Section::ElementsOnly)),
        0);
}

TEST(SectionValue, TypedValuesAndTheirText)
{
    Section s("s");
    Section::Value& number = s("n");
    // number refers to the value inside s, so these assignments are what the dump of s shows
    // further down.
    number = 7;
    EXPECT_EQ(number.getString(), String("7"));
    EXPECT_TRUE(number.isInt64());
    EXPECT_EQ(static_cast<int>(number), 7);
    number = static_cast<unsigned char>(255);
    EXPECT_EQ(number.getString(), String("255"));
    // Narrowing keeps the low eight bits, so -1 reads back as 255.
    number = -1;
    EXPECT_EQ(static_cast<unsigned char>(number), 255);

    Section::Value text("t", "42");
    EXPECT_TRUE(text.isInt64());
    EXPECT_FALSE(text.isUuid());
    EXPECT_EQ(static_cast<int64_t>(static_cast<const Section::Value&>(text).getInt64()), 42);
    // A change through the typed reference shows in the text.
    static_cast<int64_t&>(text.getInt64()) = 43;
    EXPECT_EQ(text.getString(), String("43"));
    // A change through the text reference shows in the typed view.
    text.getString() = String("0x1F");
    // The text is parsed again after the change, with 0x read as hexadecimal: 1 * 16 + 15 = 31.
    EXPECT_EQ(static_cast<int>(text), 31);
    EXPECT_EQ(dump(s), "E's'{n='-1'}");

    Section::Value notNumber("t", "42abc");
    EXPECT_EQ(thrownText([&] { notNumber.getInt64(); }),
              "not a valid Int64 in VariantStringData::getInt64()");
    EXPECT_EQ(notNumber.getString(), String("42abc"));
    // The cast gives 0 for a text that is no number, where getInt64 throws.
    EXPECT_EQ(static_cast<int>(notNumber), 0);
    EXPECT_TRUE(Section::Value("d", "3.5").isDouble());

    Section::Value invalid = Section::Value::NotFound;
    EXPECT_EQ(thrownText([&] { invalid.getInt64(); }), "value not valid in Section::Value::getInt64()");
    // rfind with position 0 tests for a prefix only, so the rest of the message stays open.
    EXPECT_EQ(thrownText([&] { invalid.setInt64(Zor::Int64(5)); })
                  .rfind("section not valid in Section::Value::setInt64(", 0),
              0U);
    EXPECT_FALSE(invalid.isValid());

    // Typed values are written as their text.
    Section typed("v");
    typed.add(Section::Value("id", Zor::Int64(static_cast<int64_t>(12))));
    EXPECT_EQ(typed.WriteString(false, true, true, String::s_defaultCharset, String::s_defaultCharset),
              String("<v id=\"12\"/>"));
    // Values compare by key, then by value.
    EXPECT_LT(Section::Value("a", "1").compare(Section::Value("b", "0")), 0);
    EXPECT_EQ(Section::Value("a", "1").compare(Section::Value("a", "1")), 0);
}
