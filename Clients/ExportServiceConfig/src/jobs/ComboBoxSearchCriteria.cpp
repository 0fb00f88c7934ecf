/*
 * Fills a combo box with the comparison operators that suit one field type and tells which value
 * page belongs to a chosen operator. The type is fixed at construction and selects a list of label
 * keys with their mode values, which fill translates into visible texts. The page is found from
 * the position of an entry, not from its mode value, so the two static functions must be changed
 * together. A change of language runs the same fill again and then announces the selection.
 */
#include "jobs/ComboBoxSearchCriteria.h"

#include "jobs/StackedWidget.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

namespace Zor::Vyr
{

namespace
{

using Mode = ModelComparisionMode;

// The mode is stored as a plain int, so the item data can be read with toInt.
QPair<QString, QVariant> entry(const char* key, Mode::ComparisionModes mode)
{
    return {QLatin1String(key), static_cast<int>(mode)};
}

} // namespace

ComboBoxSearchCriteria::ComboBoxSearchCriteria(int type, QWidget* parent) : QComboBox(parent), m_type(type)
{
    fill();
}

// The order within each list is a contract with pageFor, which tests bare positions. An entry
// inserted in the middle shifts those behind it and needs new limits there.
LabelItems ComboBoxSearchCriteria::entries(int type)
{
    const auto inactive = entry("labelFRWConfigurationInactive", Mode::None);
    const auto equal = entry("labelFRWConfigurationEqual", Mode::IsEqual);
    const auto notEqual = entry("labelFRWConfigurationNotEqual", Mode::IsNotEqual);
    const auto greaterOrEqual = entry("labelFRWConfigurationGreaterOrEqual", Mode::IsGreaterOrEqual);
    const auto greaterThan = entry("labelFRWConfigurationGreaterThan", Mode::IsGreaterThan);
    const auto smallerOrEqual = entry("labelFRWConfigurationSmallerOrEqual", Mode::IsLesserOrEqual);
    const auto smallerThan = entry("labelFRWConfigurationSmallerThan", Mode::IsLesserThan);
    const auto inList = entry("labelFRWConfigurationIsInList", Mode::IsInList);
    const auto notInList = entry("labelFRWConfigurationIsNotInList", Mode::IsNotInList);
    const auto between = entry("labelFRWConfigurationBetween", Mode::LiesBetweenMinAndMax);
    const auto periodOfTime = entry("labelFRWConfigurationPeriodOfTime", Mode::DayRanges);
    switch (type)
    {
    case 0:
    case 6:
        return {inactive,
                equal,
                notEqual,
                entry("labelFRWConfigurationBeginsWith", Mode::BeginsWith),
                entry("labelFRWConfigurationBeginsNotWith", Mode::BeginsNotWith),
                entry("labelFRWConfigurationEndsWith", Mode::EndsWith),
                entry("labelFRWConfigurationEndsNotWith", Mode::EndsNotWith),
                entry("labelFRWConfigurationContains", Mode::Contains),
                entry("labelFRWConfigurationContainsNot", Mode::ContainsNot),
                inList,
                notInList};
    case 1:
        return {inactive, between, periodOfTime, equal, notEqual};
    case 2:
        return {inactive, equal, notEqual};
    case 3:
    case 4:
        return {inactive, equal};
    case 5:
        return {inactive, greaterOrEqual, greaterThan, equal, smallerOrEqual, smallerThan};
    case 7:
        return {inactive, equal, notEqual, inList, notInList};
    case 8:
        return {inactive, greaterOrEqual, greaterThan, equal, notEqual, smallerOrEqual, smallerThan, between};
    default:
        return {};
    }
}

// Position 0 is "Inactive" and -1 means no selection; neither asks for a value, so the page is
// left alone.
int ComboBoxSearchCriteria::pageFor(int type, int index)
{
    using Page = StackedWidget::Page;
    if (index < 1)
        return -1;
    switch (type)
    {
    case 0:
    case 6:
        // The text types have eleven entries, of which positions 9 and 10 are the two list
        // operators.
        return index >= 9 ? Page::List : Page::Line;
    case 1:
        // Position 1 is "between" with two dates, 2 is the period of time, and 3 and 4 compare
        // with a single date.
        return index == 1 ? Page::DateRange : index == 2 ? Page::Choice : Page::Date;
    case 2:
    case 3:
    case 4:
        return Page::Choice;
    case 5:
        return Page::Time;
    case 7:
        // The shorter list of this type has its list operators at 3 and 4.
        return index >= 3 ? Page::List : Page::Line;
    case 8:
        // "Between" is the last of eight entries, at position 7, and the only one here that needs
        // two numbers.
        return index == 7 ? Page::NumberRange : Page::Number;
    default:
        return -1;
    }
}

void ComboBoxSearchCriteria::fill()
{
    // The type never changes, so the old position means the same operator after the refill. It is
    // read before clear(), which resets it; on the first fill it is -1 and becomes 0.
    const int remembered = currentIndex();
    {
        // The refill passes through "no entry" and "Inactive"; the row must see only the result.
        const QSignalBlocker blocker(this);
        clear();
        const LabelItems items = entries(m_type);
        for (int n = 0; n < items.size(); ++n)
            insertItem(n, labelText(items[n].first), items[n].second);
        setCurrentIndex(remembered < 1 ? 0 : remembered);
    }
}

void ComboBoxSearchCriteria::onLanguageChanged()
{
    // The signal block inside fill has ended by the time it returns, so the emit below gets
    // through. A box without entries has nothing to report.
    fill();
    if (count() > 0)
        emit currentIndexChanged(currentIndex());
}

} // namespace Zor::Vyr
