/*
 * Implements a tree of named sections with key/value pairs, the shape of an XML document, as
 * handles on shared data. Readers go through data(), while methods that change content in place
 * first call privateData(), so other handles on the same data keep what they had. A value holds
 * text, a typed view or both; typed() makes the view on demand, and changing one form drops the
 * other. A failed search gives a NotFound object, recognised by its data pointer. The last part
 * reads and writes the tree through ObjectsByteFormat.
 */
#include <Zor/Section.h>

#include <Zor/DateTime.h>
#include <Zor/Double.h>
#include <Zor/Duration.h>
#include <Zor/Int64.h>
#include <Zor/ObjectsByteFormat.h>
#include <Zor/SectionData.h>
#include <Zor/Uuid.h>
#include <Zor/ValueData.h>

#include "library/LoadOrder.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zor
{

namespace
{
bool sameName(const String& In_sName, const char* In_pName, size_t In_nLength)
{
    // The lengths are compared first, so memcmp stays inside both texts and "ab" does not match
    // "abc".
    return In_sName.size() == In_nLength && std::memcmp(In_sName.c_str(), In_pName, In_nLength) == 0;
}

size_t cLength(const char* In_pText)
{
    return In_pText ? std::strlen(In_pText) : 0;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// SectionData

SectionData::SectionData() : ObjectData(1), m_nType(Section::Element) {}

// The data starts with one use, which belongs to the handle that adopts it.
SectionData::SectionData(Section::Types In_nType, const String& In_sName)
    : ObjectData(1), m_nType(In_nType), m_sName(In_sName)
{
}

SectionData::SectionData(Section::Types In_nType, const String& In_sName,
                         const std::vector<Section::Value>& In_values,
                         const std::vector<Section>& In_sections)
    : ObjectData(1), m_nType(In_nType), m_sName(In_sName), m_values(In_values), m_sections(In_sections)
{
}

SectionData::SectionData(const SectionData& In_other)
    : ObjectData(In_other), m_nType(In_other.m_nType), m_sName(In_other.m_sName), m_values(In_other.m_values),
      m_sections(In_other.m_sections)
{
}

SectionData& SectionData::operator=(const SectionData& In_other)
{
    if (this != &In_other)
    {
        // The base class is left out on purpose of the assignment: the handles pointing at this
        // data stay the same, whatever its content.
        m_nType = In_other.m_nType;
        m_sName = In_other.m_sName;
        m_values = In_other.m_values;
        m_sections = In_other.m_sections;
    }
    return *this;
}

SectionData::~SectionData() = default;

ObjectData* SectionData::getCopy() const
{
    // The lists hold handles, so the copy shares the data of children and values until one side
    // changes them.
    return new SectionData(*this);
}

const TypeClass& SectionData::getType() const
{
    return Section::s_TypeClass;
}

int SectionData::_compare(const ObjectData& In_other) const
{
    // The cast needs data of the same type; the caller has to see to that.
    const SectionData& other = static_cast<const SectionData&>(In_other);
    if (m_nType != other.m_nType)
        return m_nType < other.m_nType ? -1 : 1;
    int result = m_sName.compare(other.m_sName);
    if (result != 0)
        return result;
    // The lists compare as Vectors: the longer is greater, else the first difference decides.
    if (m_values.size() != other.m_values.size())
        return m_values.size() < other.m_values.size() ? -1 : 1;
    // Both lists have the same length here. One value sorts before two values, whatever their keys
    // are.
    for (size_t i = 0; i < m_values.size(); ++i)
    {
        result = m_values[i].compare(other.m_values[i]);
        if (result != 0)
            return result;
    }
    if (m_sections.size() != other.m_sections.size())
        return m_sections.size() < other.m_sections.size() ? -1 : 1;
    for (size_t i = 0; i < m_sections.size(); ++i)
    {
        result = m_sections[i].compare(other.m_sections[i]);
        if (result != 0)
            return result;
    }
    return 0;
}

void SectionData::toDebugString(String& Out_sText) const
{
    Out_sText += m_sName;
}

// ---------------------------------------------------------------------------------------------
// ValueData

ValueData::ValueData() : ObjectData(1), m_bText(true), m_pTyped(nullptr) {}

ValueData::ValueData(const String& In_sKey, const String& In_sText)
    : ObjectData(1), m_sKey(In_sKey), m_sText(In_sText), m_bText(true), m_pTyped(nullptr)
{
}

ValueData::ValueData(const String& In_sKey, const Object& In_value)
    : ObjectData(1), m_sKey(In_sKey), m_bText(false), m_pTyped(nullptr)
{
    setTyped(In_value);
}

ValueData::ValueData(const ValueData& In_other)
    : ObjectData(In_other), m_sKey(In_other.m_sKey), m_sText(In_other.m_sText), m_bText(In_other.m_bText),
      m_pTyped(nullptr)
{
    // Acquire pairs with the release in typed(), so a view made by another thread is seen
    // completely built. The copy gets a view of its own, because each ValueData deletes the one it
    // holds.
    const VariantString* typed = In_other.m_pTyped.load(std::memory_order_acquire);
    // Relaxed order is enough, since no other thread knows the new object yet.
    if (typed)
        m_pTyped.store(new VariantString(*typed), std::memory_order_relaxed);
}

ValueData::~ValueData()
{
    delete m_pTyped.load(std::memory_order_acquire);
}

ObjectData* ValueData::getCopy() const
{
    return new ValueData(*this);
}

const TypeClass& ValueData::getType() const
{
    return Section::Value::s_TypeClass;
}

int ValueData::_compare(const ObjectData& In_other) const
{
    const ValueData& other = static_cast<const ValueData&>(In_other);
    const int result = m_sKey.compare(other.m_sKey);
    if (result != 0)
        return result;
    // Compares the typed views and therefore creates them where they are missing, even though the
    // method is const.
    return typed().compare(other.typed());
}

void ValueData::toDebugString(String& Out_sText) const
{
    Out_sText += "Key: ";
    Out_sText += m_sKey;
    Out_sText += " Value: ";
    Out_sText += typed().getValue().toDebugString();
}

const TypeClass& ValueData::Get() const
{
    return typed().getValue().getDataType();
}

// Gives the typed view of a const value, creating it on first use. Several threads may call this
// at once on shared data. The reference holds until the value is changed or destroyed.
const VariantString& ValueData::typed() const
{
    VariantString* view = m_pTyped.load(std::memory_order_acquire);
    if (view)
        return *view;
    if (this == Section::Value::s_TypeClass.getDefaultData())
    {
        // The shared default keeps no view of its own: it is deleted at unload after the
        // VariantString type, and its view would then release data of that type already freed.
        // Its text is always empty; this view is never destroyed.
        static const VariantString* const s_pDefaultView = new VariantString(String());
        return *s_pDefaultView;
    }
    // Made from the text; when another thread published one meanwhile, that one is kept.
    VariantString* made = new VariantString(m_sText);
    // On failure the exchange stores the other thread's pointer in view, so the own object is
    // deleted and the published one is returned. Both were made from the same text.
    if (m_pTyped.compare_exchange_strong(view, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    delete made;
    return *view;
}

void ValueData::setText(const String& In_sText)
{
    m_sText = In_sText;
    m_bText = true;
    // The old view no longer fits the text. References obtained from typed() earlier end here.
    delete m_pTyped.exchange(nullptr, std::memory_order_acq_rel);
}

void ValueData::setTyped(const Object& In_value)
{
    // The new view takes the value before the old view is deleted, so In_value may itself be a
    // reference into the old view.
    VariantString* view = new VariantString();
    view->setValue(In_value);
    delete m_pTyped.exchange(view, std::memory_order_acq_rel);
    m_sText = String();
    // From now on the view is the source, and the text has to be derived from it.
    m_bText = false;
}

String& ValueData::textForChange()
{
    if (!m_bText)
    {
        // The text has to be fetched from the view before the view is deleted below.
        m_sText = typed().getString();
        m_bText = true;
    }
    // The caller can write through the returned reference, so a view kept here would soon show an
    // old value.
    delete m_pTyped.exchange(nullptr, std::memory_order_acq_rel);
    return m_sText;
}

VariantString& ValueData::typedForChange()
{
    // Makes the view while the text it is built from still exists; clearing the text first would
    // give a view of an empty string. For the type's shared default data typed() leaves m_pTyped
    // null, so this must be called on private data, as privateData() delivers it.
    typed();
    m_bText = false;
    m_sText = String();
    return *m_pTyped.load(std::memory_order_acquire);
}

// ---------------------------------------------------------------------------------------------
// Section: type, shared instances, construction

TypeClass Section::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_SECTION){"Section", &Object::s_TypeClass,
                                                                     new SectionData(), 4};
TypeClass Section::Value::s_TypeClass ZOR_LOAD_ORDER(ZOR_LOAD_TYPE_VALUE){"Value", &Object::s_TypeClass,
                                                                          new ValueData(), 5};
// Constructed from the default data of the type, so the type has to exist earlier; the load order
// arranges this.
const Section Section::NotFound ZOR_LOAD_ORDER(ZOR_LOAD_SECTION_NOT_FOUND){Section::NotFoundTag{}};
const Section::Value Section::Value::NotFound ZOR_LOAD_ORDER(ZOR_LOAD_SECTION_NOT_FOUND){
    Section::Value::NotFoundTag{}};
String Section::s_defaultReadCharset ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_DEFAULTS){String::Charset_ISO_8859_1};
String Section::s_defaultWriteCharset ZOR_LOAD_ORDER(ZOR_LOAD_CHARSET_DEFAULTS){String::Charset_UTF_8};
Section::WriterHook* Section::s_pDebugWriterHook = nullptr;

namespace
{
Section makeXmlHead()
{
    Section head(Section::ProcessingInstruction, "xml");
    head.add(Section::Value("version", "1.0"));
    head.add(Section::Value("encoding", "UTF-8"));
    return head;
}
// Built once; setToXML() puts a handle on it into each document, so documents share its data until
// they change it.
const Section g_xmlHead ZOR_LOAD_ORDER(ZOR_LOAD_SECTION_XML_HEAD) = makeXmlHead();

SectionData* defaultSectionData()
{
    return static_cast<SectionData*>(Section::s_TypeClass.getDefaultData());
}
} // namespace

// An empty Section needs no allocation: it points at the type's default data until it is first
// changed.
Section::Section() : Object(defaultSectionData(), AdoptTag{}) {}

Section::Section(NotFoundTag) : Object(defaultSectionData(), AdoptTag{})
{
    // Gives NotFound data of its own. If it stayed on the default data, isValid() would report
    // each default constructed Section as not found.
    initRef();
}

Section::Section(const Section& In_other) : Object(In_other, TrustedTag{}) {}

Section::Section(const String& In_sName) : Object(new SectionData(Element, In_sName), AdoptTag{}) {}

Section::Section(const char* In_pName) : Object(new SectionData(Element, String(In_pName)), AdoptTag{}) {}

Section::Section(Types In_nType) : Object(new SectionData(In_nType, String()), AdoptTag{}) {}

Section::Section(Types In_nType, const String& In_sName)
    : Object(new SectionData(In_nType, In_sName), AdoptTag{})
{
}

Section::Section(Types In_nType, const char* In_pName)
    : Object(new SectionData(In_nType, String(In_pName)), AdoptTag{})
{
}

Section::~Section() = default;

Section& Section::operator=(const Section& In_other)
{
    ObjectData::secure_assign(m_pData, In_other.m_pData);
    return *this;
}

const TypeClass& Section::getType() const
{
    return s_TypeClass;
}

// Entry point for changes in place. Afterwards m_pData may be another block, so references taken
// from data() before this call must not be used to reach the changed content.
SectionData* Section::privateData()
{
    initRef();
    return static_cast<SectionData*>(m_pData);
}

// ---------------------------------------------------------------------------------------------
// Counting, identity, searching

unsigned int Section::getSectionCount() const
{
    return static_cast<unsigned int>(data()->m_sections.size());
}

unsigned int Section::getValueCount() const
{
    return static_cast<unsigned int>(data()->m_values.size());
}

const String& Section::getSectionName() const
{
    return data()->m_sName;
}

Section::Types Section::getSectionType() const
{
    return data()->m_nType;
}

bool Section::isValid() const
{
    // Compares pointers, not content: a copy of NotFound is invalid too, while an empty Section is
    // valid. Once privateData() has given such a copy its own data, it counts as valid, so methods
    // that refuse NotFound must test before they call it.
    return m_pData != NotFound.m_pData;
}

const Section& Section::getXMLHead()
{
    return g_xmlHead;
}

// Searches from In_nStart for the first child of the given type. A null name matches every name,
// so null with type Element finds the next element. A start beyond the end finds nothing.
unsigned int Section::getSectionIndex(const char* In_pName, unsigned int In_nStart, Types In_nType) const
{
    const std::vector<Section>& sections = data()->m_sections;
    const size_t length = cLength(In_pName);
    for (size_t i = In_nStart; i < sections.size(); ++i)
    {
        const SectionData* child = sections[i].data();
        if (child->m_nType == In_nType && (!In_pName || sameName(child->m_sName, In_pName, length)))
            return static_cast<unsigned int>(i);
    }
    // This value means no match; callers compare with it before they use the index.
    return 0xFFFFFFFFU;
}

unsigned int Section::getValueIndex(const char* In_pKey, unsigned int In_nStart) const
{
    const std::vector<Value>& values = data()->m_values;
    const size_t length = cLength(In_pKey);
    for (size_t i = In_nStart; i < values.size(); ++i)
    {
        // A null key searches for the empty key, unlike a null name in getSectionIndex, which
        // matches any name.
        if (sameName(values[i].getKey(), In_pKey ? In_pKey : "", length))
            return static_cast<unsigned int>(i);
    }
    return 0xFFFFFFFFU;
}

bool Section::hasSection(const String& In_sName, Types In_nType) const
{
    return getSectionIndex(In_sName.c_str(), 0, In_nType) != 0xFFFFFFFFU;
}

bool Section::hasSection(const char* In_pName, Types In_nType) const
{
    return getSectionIndex(In_pName, 0, In_nType) != 0xFFFFFFFFU;
}

bool Section::hasValue(const String& In_sKey) const
{
    return getValueIndex(In_sKey.c_str(), 0) != 0xFFFFFFFFU;
}

bool Section::hasValue(const char* In_pKey) const
{
    return getValueIndex(In_pKey, 0) != 0xFFFFFFFFU;
}

// ---------------------------------------------------------------------------------------------
// Access

Section& Section::appendNew(const char* In_pName, unsigned int In_nLength, Types In_nType)
{
    SectionData* d = privateData();
    // The returned reference points into the vector and ends with the next change to the list of
    // children.
    d->m_sections.push_back(Section(In_nType, String(In_pName, In_nLength)));
    return d->m_sections.back();
}

Section& Section::getSection(const String& In_sName, Types In_nType)
{
    return getSection(In_sName.c_str(), In_nType);
}

Section& Section::getSection(const char* In_pName, Types In_nType)
{
    // This overload creates what it does not find, so a mere lookup on a non-const Section can add
    // a child. Use the const overload to look without changing.
    const unsigned int index = getSectionIndex(In_pName, 0, In_nType);
    // The index was found in possibly shared data and stays correct, because a private copy keeps
    // the order of the list.
    if (index != 0xFFFFFFFFU)
        return privateData()->m_sections[index];
    // A null name that matched no child of the type gives a new child with an empty name.
    return appendNew(In_pName ? In_pName : "", static_cast<unsigned int>(cLength(In_pName)), In_nType);
}

Section& Section::getSection(unsigned int In_nIndex)
{
    // Access by index does not create anything: with 3 children, index 3 throws a String.
    if (In_nIndex >= getSectionCount())
        throw String::getFormatted("index out of range in Section::getSection(%d)",
                                   static_cast<int>(In_nIndex));
    return privateData()->m_sections[In_nIndex];
}

const Section& Section::getSection(const String& In_sName, Types In_nType) const
{
    return getSection(In_sName.c_str(), In_nType);
}

const Section& Section::getSection(const char* In_pName, Types In_nType) const
{
    const unsigned int index = getSectionIndex(In_pName, 0, In_nType);
    // A missing child gives the shared NotFound object, so calls can be chained and tested with
    // isValid() at the end.
    return index != 0xFFFFFFFFU ? data()->m_sections[index] : NotFound;
}

const Section& Section::getSection(unsigned int In_nIndex) const
{
    if (In_nIndex >= getSectionCount())
        throw String::getFormatted("index out of range in const Section::getSection(%d) const",
                                   static_cast<int>(In_nIndex));
    return data()->m_sections[In_nIndex];
}

Section::Value& Section::getValue(const String& In_sKey)
{
    return getValue(In_sKey.c_str());
}

Section::Value& Section::getValue(const char* In_pKey)
{
    // Searched before the data is made private; the position is the same in the copy.
    const unsigned int index = getValueIndex(In_pKey, 0);
    SectionData* d = privateData();
    if (index != 0xFFFFFFFFU)
        return d->m_values[index];
    // A missing key is added with empty text, so the caller can assign to the result straight
    // away.
    d->m_values.push_back(Value(String(In_pKey), String()));
    return d->m_values.back();
}

Section::Value& Section::getValue(unsigned int In_nIndex)
{
    if (In_nIndex >= getValueCount())
        throw String::getFormatted("index out of range in Section::getValue(%d)",
                                   static_cast<int>(In_nIndex));
    return privateData()->m_values[In_nIndex];
}

const Section::Value& Section::getValue(const String& In_sKey) const
{
    return getValue(In_sKey.c_str());
}

const Section::Value& Section::getValue(const char* In_pKey) const
{
    const unsigned int index = getValueIndex(In_pKey, 0);
    // Unlike the non-const overload, this leaves the list alone and returns the shared NotFound
    // value.
    return index != 0xFFFFFFFFU ? data()->m_values[index] : Value::NotFound;
}

const Section::Value& Section::getValue(unsigned int In_nIndex) const
{
    if (In_nIndex >= getValueCount())
        throw String::getFormatted("index out of range in const Section::getValue(%d) const",
                                   static_cast<int>(In_nIndex));
    return data()->m_values[In_nIndex];
}

// ---------------------------------------------------------------------------------------------
// Changing the lists

Section& Section::add(const Section& In_section)
{
    // Must come before privateData(), which would replace the data pointer by which an invalid
    // Section is known.
    if (!isValid())
        throw String::getFormatted("section not valid in Section::(\"%s\")",
                                   In_section.getSectionName().c_str());
    // A handle taken first: adding a Section to itself adds its contents as they were.
    Section added(In_section);
    SectionData* d = privateData();
    d->m_sections.push_back(added);
    return d->m_sections.back();
}

Section::Value& Section::add(const Value& In_value)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::add(\"%s\")", In_value.getKey().c_str());
    // In_value may be an element of this very list, which push_back can move to new memory; the
    // handle keeps its data reachable.
    Value added(In_value);
    SectionData* d = privateData();
    d->m_values.push_back(added);
    return d->m_values.back();
}

Section& Section::insert(unsigned int In_nPos, const Section& In_section)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::insert(%d,\"%s\")",
                                   static_cast<int>(In_nPos), In_section.getSectionName().c_str());
    // A position equal to the count is allowed and appends: with 3 children, 0 to 3 are accepted
    // and 4 throws.
    if (In_nPos > getSectionCount())
        throw String::getFormatted("index out of range in Section::insert(%d,\"%s\")",
                                   static_cast<int>(In_nPos), In_section.getSectionName().c_str());
    // Taken before the list changes, because In_section may be one of its elements or this Section
    // itself.
    Section added(In_section);
    SectionData* d = privateData();
    return *d->m_sections.insert(d->m_sections.begin() + In_nPos, added);
}

Section::Value& Section::insert(unsigned int In_nPos, const Value& In_value)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::(%d,\"%s\")", static_cast<int>(In_nPos),
                                   In_value.getKey().c_str());
    if (In_nPos > getValueCount())
        throw String::getFormatted("index out of range in Section::(%d,\"%s\")", static_cast<int>(In_nPos),
                                   In_value.getKey().c_str());
    // In_value may refer into the list that is about to shift its elements, so a handle is taken
    // first.
    Value added(In_value);
    SectionData* d = privateData();
    return *d->m_values.insert(d->m_values.begin() + In_nPos, added);
}

Section Section::removeSection(unsigned int In_nIndex)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::removeSection(%d)",
                                   static_cast<int>(In_nIndex));
    if (In_nIndex >= getSectionCount())
        throw String::getFormatted("index out of range in Section::getSection(%d)",
                                   static_cast<int>(In_nIndex));
    SectionData* d = privateData();
    // The handle keeps the child's data alive beyond the erase, so the caller receives the
    // complete subtree.
    Section removed = d->m_sections[In_nIndex];
    d->m_sections.erase(d->m_sections.begin() + In_nIndex);
    return removed;
}

Section Section::removeSection(const String& In_sName)
{
    // Removes the first child of type Element with this name; children of other types and later
    // elements of the same name stay.
    const unsigned int index = getSectionIndex(In_sName.c_str(), 0, Element);
    // A missing name is no error here, in contrast to a bad index; the result then fails
    // isValid().
    if (index == 0xFFFFFFFFU)
        return NotFound;
    return removeSection(index);
}

Section::Value Section::removeValue(unsigned int In_nIndex)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::removeValue(%d)",
                                   static_cast<int>(In_nIndex));
    if (In_nIndex >= getValueCount())
        throw String::getFormatted("index out of range in Section::getValue(%d)",
                                   static_cast<int>(In_nIndex));
    // Later values move down by one, so a loop that removes by index must not advance after a
    // removal.
    SectionData* d = privateData();
    Value removed = d->m_values[In_nIndex];
    d->m_values.erase(d->m_values.begin() + In_nIndex);
    return removed;
}

Section::Value Section::removeValue(const String& In_sKey)
{
    // If a key occurs more than once, the first value goes and the next one becomes visible to
    // getValue().
    const unsigned int index = getValueIndex(In_sKey.c_str(), 0);
    if (index == 0xFFFFFFFFU)
        return Value::NotFound;
    return removeValue(index);
}

Section& Section::copy(const Section& In_other)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::copy(\"%s\")",
                                   In_other.getSectionName().c_str());
    // An Element accepts content from a Section of any type, other types accept only their own.
    if (getSectionType() != Element && getSectionType() != In_other.getSectionType())
        throw String::getFormatted("sectiontypes does not match in Section::copy(\"%s\")",
                                   In_other.getSectionName().c_str());
    // Handles to the other's lists first: copying a Section into itself doubles it once.
    const Section other(In_other);
    const std::vector<Section> sections = other.data()->m_sections;
    const std::vector<Value> values = other.data()->m_values;
    SectionData* d = privateData();
    // Content is appended and nothing is replaced: 2 children plus 3 copied ones give 5. A key
    // present on both sides then occurs twice, and getValue() finds the one that was here before.
    // Name and type stay unchanged.
    d->m_sections.insert(d->m_sections.end(), sections.begin(), sections.end());
    d->m_values.insert(d->m_values.end(), values.begin(), values.end());
    return *this;
}

Section& Section::move(const Section& In_other)
{
    // The source keeps its content, since the parameter is const and the data is merely shared.
    return copy(In_other);
}

Section& Section::set(const Section& In_other)
{
    // Everything is checked before anything changes.
    if (getSectionType() != Element && getSectionType() != In_other.getSectionType())
        throw String::getFormatted("sectiontypes does not match in Section::move(\"%s\")",
                                   In_other.getSectionName().c_str());
    if (!In_other.isValid())
        throw String::getFormatted("section not valid in Section::setSectionName(\"%s\")",
                                   getSectionName().c_str());
    // Held in a handle of its own, because the present data may go away when the new data is
    // assigned.
    const String name = getSectionName();
    const Section other(In_other);
    // With equal names the data can simply be shared, and no new block is needed.
    if (sameName(other.getSectionName(), name.c_str(), name.size()))
    {
        *this = other;
        return *this;
    }
    // Type, values and children come from the other Section, the name stays the one this Section
    // had.
    ObjectData* fresh =
        new SectionData(other.data()->m_nType, name, other.data()->m_values, other.data()->m_sections);
    ObjectData::secure_assign(m_pData, fresh);
    // The handle has taken its own use in secure_assign, so the use from construction is given
    // back.
    fresh->release();
    return *this;
}

Section& Section::setSectionName(const String& In_sName)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::setSectionName(\"%s\")", In_sName.c_str());
    privateData()->m_sName = In_sName;
    return *this;
}

void Section::setSectionType(Types In_nType)
{
    if (!isValid())
        throw String::getFormatted("section not valid in Section::setSectionType(%d)",
                                   static_cast<int>(In_nType));
    privateData()->m_nType = In_nType;
}

Section& Section::setToXML()
{
    // Checked before the kind changes, so a refused call leaves the Section as it was.
    if (!isValid())
        throw String::getFormatted("section not valid in Section::setToXML()");
    // Allows no child or one, the root element. The head is added in front, so a document with a
    // root ends up with 2 children.
    if (getSectionCount() >= 2)
        throw String::getFormatted("section has more than one sub section in Section::setToXML()");
    SectionData* d = privateData();
    d->m_nType = Document;
    // The XML declaration has to come first in a document, hence the insertion at the beginning.
    d->m_sections.insert(d->m_sections.begin(), getXMLHead());
    return *this;
}

// ---------------------------------------------------------------------------------------------
// Text content

bool Section::isText() const
{
    const std::vector<Section>& sections = data()->m_sections;
    // A Section without children counts as text too, namely as empty text.
    return sections.empty() || (sections.size() == 1 && sections[0].getSectionType() == Text);
}

String& Section::getText()
{
    const std::vector<Section>& sections = data()->m_sections;
    // Thrown as a plain character pointer, while the index checks throw a String; a caller that
    // wants to handle both needs two handlers.
    if (sections.size() > 1)
        throw "Multiple Sections not supported";
    // Just Element is refused. A single child of another type also gives its name as text,
    // although isText() demands type Text.
    if (sections.size() == 1 && sections[0].getSectionType() == Element)
        throw "Not a text type section";
    // From here on the list is reached through d, because the reference above may still belong to
    // the shared data.
    SectionData* d = privateData();
    // The caller gets a reference to write to, so a missing text child is created.
    if (d->m_sections.empty())
        d->m_sections.push_back(Section(Text, String()));
    // Text is stored as the name of the child. The child is a handle as well, so its data has to
    // be made private separately.
    return d->m_sections[0].privateData()->m_sName;
}

String Section::getText() const
{
    const std::vector<Section>& sections = data()->m_sections;
    if (sections.size() > 1)
        throw "Multiple Sections not supported";
    // The const overload cannot add a text child, so it answers with an empty String by value.
    if (sections.empty())
        return String();
    if (sections[0].getSectionType() == Element)
        throw "Not a text type section";
    return sections[0].getSectionName();
}

void Section::setText(const String& In_sText)
{
    SectionData* d = privateData();
    // Unless there is exactly one Text child, the existing children are all dropped, elements
    // included.
    if (d->m_sections.size() > 1 || (d->m_sections.size() == 1 && d->m_sections[0].getSectionType() != Text))
        d->m_sections.clear();
    // A text child that is left keeps its place and gets a new name; otherwise the list is empty
    // here and receives a new one.
    if (d->m_sections.size() == 1)
        d->m_sections[0].privateData()->m_sName = In_sText;
    else
        d->m_sections.push_back(Section(Text, In_sText));
}

// Turns children that hold plain text into values. With prefix "p_", a child "a" with text "1"
// becomes the value "p_a" = "1". Returns false if at least one child had to stay because it is not
// plain text.
bool Section::tokensToValues(const String& In_sPrefix, bool In_bRemove)
{
    bool all = true;
    unsigned int index = 0;
    while (index < getSectionCount())
    {
        // The const overload avoids making the data private just for looking. The handle keeps the
        // child readable while this Section changes below.
        const Section child = static_cast<const Section&>(*this).getSection(index);
        if (!child.isText())
        {
            all = false;
            ++index;
            continue;
        }
        String key = In_sPrefix;
        key += child.getSectionName();
        // Replaces the first value with this key or adds one, so of several children with the same
        // name the last one wins.
        getValue(key).setString(child.getText());
        // After a removal the next child has moved to this index, so the index stays.
        if (In_bRemove)
            removeSection(index);
        else
            ++index;
    }
    return all;
}

// The opposite of tokensToValues: values become child elements with text. With prefix "p_", the
// value "p_a" = "1" becomes the child "a" with text "1".
void Section::valuesToTokens(const String& In_sPrefix, bool In_bRemove)
{
    unsigned int index = 0;
    while (index < getValueCount())
    {
        // A handle of its own, so key and text remain valid after removeValue().
        const Value value = static_cast<const Section&>(*this).getValue(index);
        const String& key = value.getKey();
        // An empty prefix selects all values. The size is tested first, so memcmp does not read
        // past a key shorter than the prefix.
        if (!In_sPrefix.isEmpty() && (key.size() < In_sPrefix.size() ||
                                      std::memcmp(key.c_str(), In_sPrefix.c_str(), In_sPrefix.size()) != 0))
        {
            ++index;
            continue;
        }
        const String name(key.c_str() + In_sPrefix.size(), key.size() - In_sPrefix.size());
        // An existing element of this name is reused, and its former children give way to the
        // text.
        getSection(name, Element).setText(value.getString());
        if (In_bRemove)
            removeValue(index);
        else
            ++index;
    }
}

// ---------------------------------------------------------------------------------------------
// Section::Value

namespace
{
ValueData* defaultValueData()
{
    return static_cast<ValueData*>(Section::Value::s_TypeClass.getDefaultData());
}
} // namespace

Section::Value::Value() : Object(defaultValueData(), AdoptTag{}) {}

Section::Value::Value(NotFoundTag) : Object(defaultValueData(), AdoptTag{})
{
    // As with Section::NotFound, separate data is needed so that a default constructed Value does
    // not count as not found.
    initRef();
}

Section::Value::Value(const Value& In_other) : Object(In_other, TrustedTag{}) {}

Section::Value::Value(const String& In_sKey, const String& In_sText)
    : Object(new ValueData(In_sKey, In_sText), AdoptTag{})
{
}

Section::Value::Value(const char* In_pKey, const char* In_pText)
    : Object(new ValueData(String(In_pKey), String(In_pText)), AdoptTag{})
{
}

Section::Value::~Value() = default;

Section::Value& Section::Value::operator=(const Value& In_other)
{
    ObjectData::secure_assign(m_pData, In_other.m_pData);
    return *this;
}

const TypeClass& Section::Value::getType() const
{
    return s_TypeClass;
}

bool Section::Value::isValid() const
{
    return m_pData != NotFound.m_pData;
}

ValueData* Section::Value::privateData()
{
    // The data may be shared with the type's default or with other handles, so it is made private
    // before the caller gets a pointer for writing.
    initRef();
    return static_cast<ValueData*>(m_pData);
}

// Common entry of the setters: throws for a NotFound value, else returns private data. In_pFormat
// must contain exactly one %s, which receives the argument.
ValueData* Section::Value::checkedData(const char* In_pFormat, const String& In_sArgument)
{
    // Has to precede privateData(), because new data would make a NotFound value look valid.
    if (!isValid())
        throw String::getFormatted(In_pFormat, In_sArgument.c_str());
    return privateData();
}

const String& Section::Value::getKey() const
{
    return data()->m_sKey;
}

String& Section::Value::getKey()
{
    // Writing through this reference renames the key in this handle's data alone; no check for a
    // duplicate key in the Section takes place.
    return privateData()->m_sKey;
}

Section::Value& Section::Value::setKey(const String& In_sKey)
{
    checkedData("section not valid in Section::Value::setKey(\"%s\")", In_sKey)->m_sKey = In_sKey;
    return *this;
}

const String& Section::Value::getString() const
{
    return data()->text();
}

String& Section::Value::getString()
{
    // Calling this overload is enough to turn a typed value into text, even if the caller just
    // reads. The const overload leaves the stored form as it is.
    return privateData()->textForChange();
}

Section::Value& Section::Value::setString(const String& In_sText)
{
    checkedData("section not valid in Section::Value::setString(\"%s\")", In_sText)->setText(In_sText);
    return *this;
}

const Object& Section::Value::getValue() const
{
    // Refers into the typed view, so the reference ends when the value is changed.
    return data()->typed().getValue();
}

const DateTime& Section::Value::getDateTime() const
{
    return data()->typed().getDateTime();
}

const Double& Section::Value::getDouble() const
{
    return data()->typed().getDouble();
}

const Duration& Section::Value::getDuration() const
{
    return data()->typed().getDuration();
}

const Int64& Section::Value::getInt64() const
{
    return data()->typed().getInt64();
}

const Uuid& Section::Value::getUuid() const
{
    return data()->typed().getUuid();
}

// Gives a DateTime to write to; what is written becomes the value itself. The const overload has
// no such effect on the text.
DateTime& Section::Value::getDateTime()
{
    if (!isValid())
        throw "value not valid in Section::Value::getDateTime()";
    ValueData* d = privateData();
    // Tested before typedForChange(), which drops the text, so a refused call leaves the value
    // with the text it had.
    if (!d->typed().isDateTime())
        throw "not a valid DateTime in VariantStringData::getDateTime()";
    return d->typedForChange().getDateTime();
}

Double& Section::Value::getDouble()
{
    if (!isValid())
        throw "value not valid in Section::Value::getDouble()";
    ValueData* d = privateData();
    // Text that does not read as a Double is refused here and not converted to some default.
    if (!d->typed().isDouble())
        throw "not a valid Double in VariantStringData::getDouble()";
    return d->typedForChange().getDouble();
}

Duration& Section::Value::getDuration()
{
    if (!isValid())
        throw "value not valid in Section::Value::getDuration()";
    ValueData* d = privateData();
    if (!d->typed().isDuration())
        throw "not a valid Duration in VariantStringData::getDuration()";
    // Makes the view the source, so text asked for later follows what the caller writes into the
    // Duration.
    return d->typedForChange().getDuration();
}

Int64& Section::Value::getInt64()
{
    // A NotFound value is refused before privateData() could turn it into an ordinary one.
    if (!isValid())
        throw "value not valid in Section::Value::getInt64()";
    ValueData* d = privateData();
    if (!d->typed().isInt64())
        throw "not a valid Int64 in VariantStringData::getInt64()";
    return d->typedForChange().getInt64();
}

Uuid& Section::Value::getUuid()
{
    if (!isValid())
        throw "value not valid in Section::Value::getUuid()";
    ValueData* d = privateData();
    if (!d->typed().isUuid())
        throw "not a valid Uuid in VariantStringData::getUuid()";
    // The reference points into the private view and ends with the next setter call or with a call
    // of the non-const getString().
    return d->typedForChange().getUuid();
}

namespace
{
// Runs on every call of a typed setter, since its result is an argument of checkedData(), even
// when no error text is needed.
String debugTextOf(const Object& In_value)
{
    return In_value.toDebugString();
}
} // namespace

Section::Value& Section::Value::setDateTime(const DateTime& In_value)
{
    checkedData("section not valid in Section::Value::setDateTime(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

Section::Value& Section::Value::setDouble(const Double& In_value)
{
    checkedData("section not valid in Section::Value::setDouble(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

Section::Value& Section::Value::setDuration(const Duration& In_value)
{
    checkedData("section not valid in Section::Value::setDuration(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

Section::Value& Section::Value::setInt64(const Int64& In_value)
{
    checkedData("section not valid in Section::Value::setInt64(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

Section::Value& Section::Value::setUuid(const Uuid& In_value)
{
    checkedData("section not valid in Section::Value::setUuid(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

Section::Value& Section::Value::setValue(const Object& In_value)
{
    // Accepts an object of whatever type; the view stores it, and the text held before is dropped.
    checkedData("section not valid in Section::Value::setValue(%s)", debugTextOf(In_value))
        ->setTyped(In_value);
    return *this;
}

bool Section::Value::isDateTime() const
{
    return data()->typed().isDateTime();
}

bool Section::Value::isDouble() const
{
    return data()->typed().isDouble();
}

bool Section::Value::isDuration() const
{
    return data()->typed().isDuration();
}

bool Section::Value::isInt64() const
{
    return data()->typed().isInt64();
}

bool Section::Value::isUuid() const
{
    return data()->typed().isUuid();
}

Section::Value& Section::Value::setSigned(long long In_n)
{
    // Signed and unsigned numbers take separate ways into Int64, so the constructor that fits the
    // sign is chosen.
    return setInt64(Int64(static_cast<int64_t>(In_n)));
}

Section::Value& Section::Value::setUnsigned(unsigned long long In_n)
{
    return setInt64(Int64(static_cast<uint64_t>(In_n)));
}

long long Section::Value::int64Bits() const
{
    return static_cast<long long>(static_cast<int64_t>(getInt64()));
}

// Values built from a typed object start with the view as their source and with no text of their
// own.
Section::Value::Value(const String& In_sKey, const DateTime& In_value)
    : Object(new ValueData(In_sKey, In_value), AdoptTag{})
{
}

Section::Value::Value(const String& In_sKey, const Double& In_value)
    : Object(new ValueData(In_sKey, In_value), AdoptTag{})
{
}

Section::Value::Value(const String& In_sKey, const Duration& In_value)
    : Object(new ValueData(In_sKey, In_value), AdoptTag{})
{
}

Section::Value::Value(const String& In_sKey, const Int64& In_value)
    : Object(new ValueData(In_sKey, In_value), AdoptTag{})
{
}

Section::Value::Value(const String& In_sKey, const Uuid& In_value)
    : Object(new ValueData(In_sKey, In_value), AdoptTag{})
{
}

// ---- the object byte format of SectionData and ValueData ----

namespace
{

// Bytes of a list in its Vector form: the count and the elements.
template <class List>
uint32_t listLength(const List& In_List, ObjectsByteFormat* In_pFormat)
{
    // The count takes 4 bytes. Two tagged elements with empty handles give 4 + 4 + 4 = 12.
    uint32_t length = 4;
    for (const auto& element : In_List)
        length += In_pFormat->GetElementLength(element);
    return length;
}

template <class List>
bool writeList(const List& In_List, ObjectsByteFormat* In_pFormat)
{
    // The count goes first, because the reader needs it to know where the list ends and to test it
    // against its budget.
    if (!In_pFormat->writeNumber(In_List.size(), 4))
        return false;
    for (const auto& element : In_List)
    {
        if (!In_pFormat->WriteElement(element))
            return false;
    }
    return true;
}

// Reads a list in its Vector form; each element must be of the list's own handle class.
template <class Element>
bool readList(std::vector<Element>& Out_List, ObjectsByteFormat* In_pFormat)
{
    uint32_t count = 0;
    // Refuses a count that the remaining bytes cannot hold, before memory is reserved.
    if (!In_pFormat->ReadListCount(count))
        return false;
    std::vector<Element> list;
    // Room for a first share only: a count from the wire may be far larger than what arrives.
    list.reserve(std::min<uint32_t>(count, 1024));
    for (uint32_t index = 0; index < count; ++index)
    {
        // A new handle in each round. Its class decides which data types ReadElement accepts, so a
        // list of Values cannot receive a Section.
        Element element;
        if (!In_pFormat->ReadElement(element))
            return false;
        list.push_back(std::move(element));
    }
    // The target changes only after the last element has been read; a failed read leaves it as it
    // was.
    Out_List.swap(list);
    return true;
}

} // namespace

uint32_t SectionData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    // The type is part of the format only with this state set. Both sides must use the same
    // setting, otherwise the reader takes the type for the beginning of the name.
    const uint32_t kind = In_pFormat->isState(ObjectsByteFormat::StateSectionType) ? 4 : 0;
    return kind + In_pFormat->GetByteLength(m_sName) + listLength(m_values, In_pFormat) +
           listLength(m_sections, In_pFormat);
}

bool SectionData::Write(ObjectsByteFormat* In_pFormat) const
{
    // Children are written through this method again, so each level of the tree counts and a tree
    // that is too deep is refused instead of using up the stack.
    ObjectsByteFormat::Nesting level(In_pFormat);
    if (!level)
        return false;
    if (In_pFormat->isState(ObjectsByteFormat::StateSectionType) &&
        !In_pFormat->writeNumber(static_cast<uint32_t>(m_nType), 4))
        return false;
    // The order of name, values and children is fixed by Read, which takes them in the same
    // sequence.
    return In_pFormat->Write(m_sName) && writeList(m_values, In_pFormat) && writeList(m_sections, In_pFormat);
}

bool SectionData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    if (!level)
        return false;
    if (In_pFormat->isState(ObjectsByteFormat::StateSectionType))
    {
        uint64_t kind = 0;
        if (!In_pFormat->readNumber(kind, 4))
            return false;
        // Reverses the cast made in Write: a type of -1 is sent as 0xFFFFFFFF and becomes -1 again
        // on the way through the signed 32-bit number. Without StateSectionType the type keeps the
        // value it had.
        m_nType = static_cast<Section::Types>(static_cast<int32_t>(static_cast<uint32_t>(kind)));
    }
    String name;
    if (!In_pFormat->Read(name))
        return false;
    exchangeData(m_sName, name);
    // If a list fails, the name has already been replaced. ReadByID and ReadElement therefore read
    // into a fresh copy and drop it on failure.
    return readList(m_values, In_pFormat) && readList(m_sections, In_pFormat);
}

namespace
{

// The value a Value carries: its text when it was set as one (the typed view would hold the same
// String; it is not made here, so the shared default never gets one), else the typed value.
const Object& carriedValue(const ValueData& In_Data, bool In_bText, const String& In_sText)
{
    return In_bText ? static_cast<const Object&>(In_sText) : In_Data.typed().getValue();
}

} // namespace

uint32_t ValueData::GetByteLength(ObjectsByteFormat* In_pFormat) const
{
    // The key is untagged, as it is known to be a String. The value carries its ID, so a number
    // arrives as a number and text as text.
    return In_pFormat->GetByteLength(m_sKey) +
           GetByteLengthByID(carriedValue(*this, m_bText, m_sText), In_pFormat);
}

bool ValueData::Write(ObjectsByteFormat* In_pFormat) const
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    return level && In_pFormat->Write(m_sKey) && WriteByID(carriedValue(*this, m_bText, m_sText), In_pFormat);
}

bool ValueData::Read(ObjectsByteFormat* In_pFormat)
{
    ObjectsByteFormat::Nesting level(In_pFormat);
    String key;
    Object value;
    // Key and value are read into locals first, so a failure in either leaves this object
    // unchanged.
    if (!level || !In_pFormat->Read(key) || !ReadByID(value, In_pFormat))
        return false;
    exchangeData(m_sKey, key);
    if (value.isDataInstanceOf(String::s_TypeClass))
    {
        // As setText, with the String data read taken over instead of shared.
        exchangeData(m_sText, value);
        // The text is the source again, so a view left from an earlier value has to go; typed()
        // makes a new one when it is needed.
        m_bText = true;
        if (m_pTyped.load(std::memory_order_acquire))
            delete m_pTyped.exchange(nullptr, std::memory_order_acq_rel);
    }
    else
        setTyped(value);
    return true;
}

} // namespace Zor
