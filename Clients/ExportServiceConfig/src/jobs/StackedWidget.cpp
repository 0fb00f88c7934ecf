/*
 * Edits the value of one search criterion on one of eight pages and reports it as a list of texts.
 * The page shown decides what is read and written: values() and setValues() look at the current
 * index only, so the page has to be chosen before a stored value is put back. The editors' change
 * signals lead to onValueChanged(), which sends out the full values of the page shown. The list
 * page has no such signal connected, so the methods that change its entries call onValueChanged()
 * themselves.
 */
#include "jobs/StackedWidget.h"

#include "config/GuiSettings.h"
#include "jobs/CsvImportDialog.h"
#include "jobs/DurationEdit.h"
#include "jobs/SearchValueCheck.h"
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <limits>
#include <memory>

namespace Zor::Vyr
{

namespace
{

const char* const s_dateTimeFormatKey = "FerrowConfig/SearchDateTimeFormat";

// Pairs a label key with the value to store, for the field types that have fixed choices; other
// types get no entries. The stored value is not the position: "DayRangeHours_2" stands third in
// the box but stores 8. Entries can therefore be reordered freely as long as their numbers stay,
// though initialChoice() counts positions and must then follow.
LabelItems choiceEntries(int type)
{
    auto item = [](const char* key, const QVariant& data)
    { return qMakePair(QString::fromLatin1(key), data); };
    switch (type)
    {
    case 1:
        return {item("labelFRWConfigurationDayRangeLastHalfHour", 0),
                item("labelFRWConfigurationDayRangeLastHour", 1),
                item("labelFRWConfigurationDayRangeHours_2", 8),
                item("labelFRWConfigurationDayRangeHours_6", 9),
                item("labelFRWConfigurationDayRangeHours_12", 2),
                item("labelFRWConfigurationDayRangeHours_24", 4),
                item("labelFRWConfigurationDayRangeToday", 3),
                item("labelFRWConfigurationDayRangeYesterday", 5),
                item("labelFRWConfigurationDayRangeLastWeek", 6),
                item("labelFRWConfigurationDayRangeWeeks_2", 10),
                item("labelFRWConfigurationDayRangeLastMonth", 7),
                item("labelFRWConfigurationDayRangeDays_180", 11)};
    case 2:
        return {item("labelFRWConfigurationConversationDirectionInbound", 0),
                item("labelFRWConfigurationConversationDirectionOutbound", 1),
                item("labelFRWConfigurationConversationDirectionInternal", 2),
                item("labelFRWConfigurationConversationDirectionUnknown", 3)};
    case 3:
        return {item("labelFRWConfigurationConversationTypeCall", 0),
                item("labelFRWConfigurationConversationTypeWorkItem", 1),
                item("labelFRWConfigurationConversationTypeText", 2),
                item("labelFRWConfigurationConversationTypeChat", 4),
                item("labelFRWConfigurationConversationTypeEMail", 3)};
    case 4:
        return {item("labelFRWConfigurationNotArchived", false),
                item("labelFRWConfigurationSearchArchived", true)};
    default:
        return {};
    }
}

// The result is a position in choiceEntries(), not a stored value. For type 1, position 6 is the
// "Today" entry, whose stored value is 3; for type 4, position 1 is the archived entry, which
// stores true.
int initialChoice(int type)
{
    switch (type)
    {
    case 1:
        return 6;
    case 2:
        return 3;
    case 4:
        return 1;
    default:
        return 0;
    }
}

// A stored number; anything that does not read as one counts as 0.
qint64 toNumber(const QString& text)
{
    bool ok = false;
    const qint64 number = text.trimmed().toLongLong(&ok);
    return ok ? number : 0;
}

// Limits the number to what a spin box can hold before the cast to int, which would otherwise
// change a large value. "3000000000" gives 2147483647, "-5" gives 0 and "abc" gives 0.
int toSpinValue(const QString& text)
{
    return static_cast<int>(qBound<qint64>(0, toNumber(text), qint64{std::numeric_limits<int>::max()}));
}

// Milliseconds since 1970 in UTC, so the text depends neither on the display format nor on the
// language. setValues() reads the same form back.
QString msecsText(const QDateTimeEdit* edit)
{
    return QString::number(edit->dateTime().toMSecsSinceEpoch());
}

QDateTimeEdit* dateTimeEdit(const QString& name, const QString& format, QWidget* parent)
{
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(name);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(format);
    return edit;
}

QSpinBox* spinBox(const QString& name, QWidget* parent)
{
    auto* spin = new QSpinBox(parent);
    spin->setObjectName(name);
    // Whole-number fields go beyond 99; a narrower range would rewrite a stored value.
    spin->setRange(0, std::numeric_limits<int>::max());
    return spin;
}

} // namespace

StackedWidget::StackedWidget(int type, QWidget* parent) : QStackedWidget(parent), m_type(type)
{
    // One stored format serves the range editors and the single date editor. Only the fallbacks
    // differ: the range shows minutes, the single date seconds as well.
    const QString rangeFormat =
        guiSettings()
            .value(QLatin1String(s_dateTimeFormatKey), QStringLiteral("dd.MM.yyyy hh:mm"))
            .toString();
    const QString dateFormat =
        guiSettings()
            .value(QLatin1String(s_dateTimeFormatKey), QStringLiteral("dd.MM.yyyy hh:mm:ss"))
            .toString();
    // Read once, so that the start range is exactly one day long and the single date begins at the
    // same moment as the range's end.
    const QDateTime now = QDateTime::currentDateTime();

    // The pages must be added in the order of the Page enum, because values() and setValues()
    // compare the current index with it: the third page added gets index 2, which is DateRange. A
    // new page belongs at the end of both. Each page is created without a parent; addWidget()
    // hands it to the stack, which then owns it.
    auto* linePage = new QWidget;
    auto* lineLayout = new QVBoxLayout(linePage);
    m_line = new QLineEdit(linePage);
    m_line->setObjectName(QStringLiteral("line"));
    m_line->setMinimumWidth(300);
    lineLayout->addWidget(m_line);
    addWidget(linePage);

    auto* listPage = new QWidget;
    auto* listLayout = new QVBoxLayout(listPage);
    m_list = new QListWidget(listPage);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    listLayout->addWidget(m_list);
    auto* listRow = new QHBoxLayout;
    m_listEntry = new QLineEdit(listPage);
    m_listEntry->setMinimumWidth(200);
    m_addButton = new QPushButton(listPage);
    // The object names of the three buttons are also their label keys: onLanguageChanged() looks
    // the button texts up by them, so renaming one changes the text lookup too.
    m_addButton->setObjectName(QStringLiteral("buttonFRWConfigurationSearchAddToList"));
    m_removeButton = new QPushButton(listPage);
    m_removeButton->setObjectName(QStringLiteral("buttonFRWConfigurationSearchRemoveFromList"));
    m_importButton = new QPushButton(listPage);
    m_importButton->setObjectName(QStringLiteral("buttonFRWConfigurationImportCsvFile"));
    listRow->addWidget(m_listEntry);
    listRow->addWidget(m_addButton);
    listRow->addWidget(m_removeButton);
    listRow->addWidget(m_importButton);
    listLayout->addLayout(listRow);
    addWidget(listPage);

    auto* rangePage = new QWidget;
    auto* rangeLayout = new QVBoxLayout(rangePage);
    m_from = dateTimeEdit(QStringLiteral("from"), rangeFormat, rangePage);
    m_from->setMinimumWidth(150);
    m_from->setDateTime(now.addDays(-1));
    m_dateRangeUntil = new QLabel(rangePage);
    m_to = dateTimeEdit(QStringLiteral("to"), rangeFormat, rangePage);
    m_to->setMaximumWidth(150);
    m_to->setDateTime(now);
    rangeLayout->addWidget(m_from);
    rangeLayout->addWidget(m_dateRangeUntil);
    rangeLayout->addWidget(m_to);
    addWidget(rangePage);

    auto* choicePage = new QWidget;
    auto* choiceLayout = new QVBoxLayout(choicePage);
    m_choice = new ComboBox(choiceEntries(type), choicePage);
    m_choice->setObjectName(QStringLiteral("combo"));
    // Chosen by position, and before the signals are connected below, so the preset is not
    // reported as a change.
    m_choice->setCurrentIndex(initialChoice(type));
    choiceLayout->addWidget(m_choice);
    addWidget(choicePage);

    auto* datePage = new QWidget;
    auto* dateLayout = new QVBoxLayout(datePage);
    m_date = dateTimeEdit(QStringLiteral("date"), dateFormat, datePage);
    m_date->setMinimumWidth(150);
    m_date->setDateTime(now);
    dateLayout->addWidget(m_date);
    addWidget(datePage);

    auto* timePage = new QWidget;
    auto* timeLayout = new QVBoxLayout(timePage);
    m_time = new DurationEdit(timePage);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setMinimumWidth(100);
    timeLayout->addWidget(m_time);
    addWidget(timePage);

    auto* numberPage = new QWidget;
    auto* numberLayout = new QVBoxLayout(numberPage);
    m_int = spinBox(QStringLiteral("int"), numberPage);
    numberLayout->addWidget(m_int);
    addWidget(numberPage);

    auto* numberRangePage = new QWidget;
    auto* numberRangeLayout = new QVBoxLayout(numberRangePage);
    m_intFrom = spinBox(QStringLiteral("intFrom"), numberRangePage);
    m_intRangeUntil = new QLabel(numberRangePage);
    m_intTo = spinBox(QStringLiteral("intTo"), numberRangePage);
    numberRangeLayout->addWidget(m_intFrom);
    numberRangeLayout->addWidget(m_intRangeUntil);
    numberRangeLayout->addWidget(m_intTo);
    addWidget(numberRangePage);

    setCurrentIndex(Line);
    // The range labels and the buttons were created without text and get it here.
    onLanguageChanged();

    // Connected only now, so that filling in the start values above does not run the handlers
    // while pages are still being built.
    connect(m_line, &QLineEdit::textEdited, this, &StackedWidget::onLineEdited);
    connect(m_line, &QLineEdit::textChanged, this,
            [this](const QString& text)
            {
                // Keeps the last two texts, since onLineEdited() may run before or after this
                // handler and needs the text from before the edit in both cases.
                m_lineBefore = m_lineText;
                m_lineText = text;
                onValueChanged();
            });
    connect(m_choice, &QComboBox::currentIndexChanged, this, &StackedWidget::onValueChanged);
    connect(m_time, &QSpinBox::valueChanged, this, &StackedWidget::onValueChanged);
    for (QDateTimeEdit* edit : {m_from, m_to, m_date})
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &StackedWidget::onValueChanged);
    for (QSpinBox* spin : {m_int, m_intFrom, m_intTo})
        connect(spin, &QSpinBox::valueChanged, this, &StackedWidget::onValueChanged);
    connect(m_addButton, &QPushButton::clicked, this, &StackedWidget::onAdd);
    connect(m_removeButton, &QPushButton::clicked, this, &StackedWidget::onRemove);
    connect(m_importButton, &QPushButton::clicked, this, &StackedWidget::onImportCsvFile);
    connect(m_listEntry, &QLineEdit::returnPressed, this, &StackedWidget::onListValueReturnPressed);
    connect(this, &StackedWidget::languageChanged, m_choice, &ComboBox::onLanguageChanged);
}

// Asks the page shown alone. The base class would take the largest of all pages, and a row with a
// single line would be as tall as the list page. Without a page the base class answers.
QSize StackedWidget::sizeHint() const
{
    return currentWidget() ? currentWidget()->sizeHint() : QStackedWidget::sizeHint();
}

QSize StackedWidget::minimumSizeHint() const
{
    return currentWidget() ? currentWidget()->minimumSizeHint() : QStackedWidget::minimumSizeHint();
}

// Replaces the base class's method of the same name, which is not virtual there. The constructor's
// calls reach this version, so the eight pages get the policy.
int StackedWidget::addWidget(QWidget* page)
{
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return QStackedWidget::addWidget(page);
}

// The number of texts depends on the page: the line always gives one, even when empty, the ranges
// give two, and the list gives one per entry, so an empty list gives none.
QStringList StackedWidget::values() const
{
    switch (currentIndex())
    {
    case Line:
        return {m_line->text()};
    case List:
    {
        QStringList entries;
        for (int row = 0; row < m_list->count(); ++row)
            entries.append(m_list->item(row)->text());
        return entries;
    }
    case DateRange:
        return {msecsText(m_from), msecsText(m_to)};
    // The stored value is reported as text, so the archive choice comes out as "true" or "false"
    // and the others as their number.
    case Choice:
        return {m_choice->currentData().toString()};
    case Date:
        return {msecsText(m_date)};
    case Time:
        return {QString::number(m_time->value())};
    case Number:
        return {QString::number(m_int->value())};
    case NumberRange:
        return {QString::number(m_intFrom->value()), QString::number(m_intTo->value())};
    default:
        return {};
    }
}

void StackedWidget::setValues(const QString& joined)
{
    const QStringList parts = joined.split(QLatin1Char(','));
    switch (currentIndex())
    {
    // Takes the text whole, commas included. setText() raises textChanged but not textEdited, so
    // the change is reported while the comma check in onLineEdited() stays out of it.
    case Line:
        m_line->setText(joined);
        break;
    // Adds to the entries already there instead of replacing them.
    case List:
        // An empty list is stored as an empty text, which is no entry.
        if (!joined.isEmpty())
            m_list->addItems(parts);
        onValueChanged();
        break;
    case DateRange:
        // Fewer than two parts name no range: the editors stay as they are.
        if (parts.size() >= 2)
        {
            // "0,60000" names the first minute of 1970 in UTC. Each editor that changes reports by
            // itself, so the first report can pair the new start with the old end; the last one
            // holds both.
            m_from->setDateTime(QDateTime::fromMSecsSinceEpoch(toNumber(parts[0])));
            m_to->setDateTime(QDateTime::fromMSecsSinceEpoch(toNumber(parts[1])));
        }
        break;
    case Choice:
        // Compares as text, because the stored value is text while the entries hold numbers or
        // booleans. When no entry matches, the selection stays as it was.
        for (int n = 0; n < m_choice->count(); ++n)
        {
            if (m_choice->itemData(n).toString() == joined)
            {
                m_choice->setCurrentIndex(n);
                break;
            }
        }
        break;
    case Date:
        // Text that is no number counts as 0 and so shows the start of 1970 in UTC.
        m_date->setDateTime(QDateTime::fromMSecsSinceEpoch(toNumber(joined)));
        break;
    case Time:
        m_time->setValue(toSpinValue(joined));
        break;
    case Number:
        m_int->setValue(toSpinValue(joined));
        break;
    case NumberRange:
        // "5,20" sets 5 and 20; as with the date range, fewer than two parts leave both boxes
        // alone.
        if (parts.size() >= 2)
        {
            m_intFrom->setValue(toSpinValue(parts[0]));
            m_intTo->setValue(toSpinValue(parts[1]));
        }
        break;
    default:
        break;
    }
}

void StackedWidget::onAdd()
{
    const QString text = m_listEntry->text();
    // Empty text and exact duplicates are passed over without a message. The comparison minds
    // case, so "abc" and "ABC" can both be in the list.
    if (text.isEmpty() || !m_list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive).isEmpty())
        return;
    if (!SearchValueCheck::acceptOrWarn(this, text))
        return;
    m_list->addItem(text);
    // Focus returns to the entry with its text selected, so the next value typed replaces it.
    m_listEntry->setFocus();
    m_listEntry->selectAll();
    onValueChanged();
}

void StackedWidget::onRemove()
{
    // Deleting an item also takes it out of the list widget. selectedItems() returns a separate
    // list of pointers, which stays intact while the items go.
    qDeleteAll(m_list->selectedItems());
    onValueChanged();
}

void StackedWidget::onImportCsvFile()
{
    auto dialog =
        std::make_unique<CsvImportDialog>(this, labelText(QStringLiteral("labelFRWConfigurationCsvImport")));
    dialog->setModal(true);
    if (dialog->exec() != QDialog::Accepted)
        return;
    // An accepted import replaces the whole list; a cancelled dialog has returned above and leaves
    // it untouched. The values are read while the dialog object still exists.
    m_list->clear();
    m_list->addItems(dialog->values());
    onValueChanged();
}

void StackedWidget::onValueChanged()
{
    emit valueChanged(values());
}

void StackedWidget::onLanguageChanged()
{
    m_dateRangeUntil->setText(labelText(QStringLiteral("labelFRWConfigurationRangeUntil")));
    m_intRangeUntil->setText(labelText(QStringLiteral("labelFRWConfigurationRangeUntil")));
    for (QPushButton* button : {m_addButton, m_removeButton, m_importButton})
        button->setText(labelText(button->objectName()));
    emit languageChanged();
}

// Gives all three date editors the same format and the application's default locale of this
// moment, which decides how names of days and months are written.
void StackedWidget::onDatetimeFormatChanged(const QString& format)
{
    for (QDateTimeEdit* edit : {m_from, m_to, m_date})
    {
        edit->setDisplayFormat(format);
        edit->setLocale(QLocale());
    }
}

void StackedWidget::onListValueReturnPressed()
{
    onAdd();
}

void StackedWidget::onLineEdited(const QString& text)
{
    // Only an edit that brings in a "," is refused: a stored value is never rewritten unasked.
    // textChanged may have run for this edit already.
    const QString before = text == m_lineText ? m_lineBefore : m_lineText;
    // Counts commas rather than looking for one: a stored "a,b" can be edited to "a,bc", but
    // turning "a" into "a," is checked.
    if (text.count(QLatin1Char(',')) <= before.count(QLatin1Char(',')))
        return;
    // Going back through setText() raises textChanged again, so the earlier text is reported and
    // listeners end up with what the line shows. It does not raise textEdited, so this method is
    // not entered again.
    if (!SearchValueCheck::acceptOrWarn(this, text))
        m_line->setText(before);
}

} // namespace Zor::Vyr
