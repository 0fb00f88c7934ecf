/*
 * Builds a form for when a job runs and turns it to and from the three stored schedule values. The
 * choice of button is the centre: its position in the button list is the occur value itself, and
 * each toggle decides which start and minute fields are visible. A caller builds the dialog, fills
 * it through setSchedule, and reads the three getters afterwards. The widgets are the only state,
 * so hidden fields keep their contents and can still be read.
 */
#include "dialogs/ScheduleDialog.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QRadioButton>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <utility>

namespace Zor::Vyr
{

ScheduleDialog::ScheduleDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("ScheduleDialog"));
    // The text is a bare number because the unit stands in its own label behind the box. Positions
    // matter as well as data: setSchedule picks by position, so an ever of 2 selects "15".
    const struct
    {
        const char* text;
        int data;
    } minuteEntries[] = {{"5", ModelEverMode::Minutes_5},
                         {"10", ModelEverMode::Minutes_10},
                         {"15", ModelEverMode::Minutes_15},
                         {"30", ModelEverMode::Minutes_30},
                         {"60", ModelEverMode::Minutes_60}};

    recurrenceGroup =
        new QGroupBox(labelText(QStringLiteral("dialogHeadlineFRWConfigurationRecurrencePattern")), this);
    recurrenceGroup->setObjectName(QStringLiteral("RecurrencePattern"));
    // Object name and label key of each button, in the order of the occur modes.
    const std::pair<const char*, const char*> occurs[] = {
        {"Immediately", "labelFRWConfigurationImmediately"}, {"Once", "labelFRWConfigurationOnce"},
        {"EveryMinute", "labelFRWConfigurationEveryMinute"}, {"Daily", "labelFRWConfigurationDaily"},
        {"Weekly", "labelFRWConfigurationWeekly"},           {"Monthly", "labelFRWConfigurationMonthly"}};
    auto* groupLayout = new QVBoxLayout(recurrenceGroup);
    // The buttons share one parent, which makes them exclusive: checking one unchecks the other.
    // The append order fixes the positions that occur(), setSchedule() and onToggled() rely on.
    for (const auto& [name, key] : occurs)
    {
        auto* button = new QRadioButton(labelText(QLatin1String(key)), recurrenceGroup);
        button->setObjectName(QLatin1String(name));
        groupLayout->addWidget(button);
        occurButtons.append(button);
    }

    startLabel = new QLabel(labelText(QStringLiteral("labelFRWConfigurationRecurrenceStart")), this);
    startDate = new QDateEdit(this);
    startDate->setObjectName(QStringLiteral("StartDate"));
    startDate->setCalendarPopup(true);
    startDate->setDisplayFormat(labelText(QStringLiteral("datepattern")));
    // Date and time start at the present local moment, which stays unless setSchedule brings a
    // valid start.
    startDate->setDate(QDate::currentDate());
    startDate->setLocale(QLocale());
    startTime = new QTimeEdit(this);
    startTime->setObjectName(QStringLiteral("StartTime"));
    startTime->setCalendarPopup(true);
    startTime->setDisplayFormat(labelText(QStringLiteral("timepattern")));
    startTime->setTime(QTime::currentTime());
    startTime->setLocale(QLocale());

    everyLabel = new QLabel(labelText(QStringLiteral("labelFRWConfigurationEvery")), this);
    minutes = new QComboBox(this);
    minutes->setObjectName(QStringLiteral("Minutes"));
    for (const auto& entry : minuteEntries)
        minutes->addItem(QLatin1String(entry.text), entry.data);
    // Adding the first entry to an empty box selects it, so the choice is taken back here; until
    // one is made, ever() gives 0.
    minutes->setCurrentIndex(-1);
    minutesLabel = new QLabel(labelText(QStringLiteral("labelFRWConfigurationMinutes")), this);

    auto* startRow = new QHBoxLayout();
    startRow->addWidget(startLabel);
    startRow->addWidget(startDate);
    startRow->addWidget(startTime);
    auto* everyRow = new QHBoxLayout();
    everyRow->addWidget(everyLabel);
    everyRow->addWidget(minutes);
    everyRow->addWidget(minutesLabel);
    auto* rows = new QVBoxLayout();
    rows->addLayout(startRow);
    rows->addLayout(everyRow);
    rows->addStretch(150);
    m_contentLayout->addWidget(recurrenceGroup, 0, 0);
    m_contentLayout->addLayout(rows, 0, 1);

    for (QRadioButton* button : occurButtons)
        connect(button, &QRadioButton::toggled, this, &ScheduleDialog::onToggled);
    // Checked only after the connections are made, so that this first toggle runs onToggled and
    // hides the start and minute fields.
    occurButtons.first()->setChecked(true);
    connectButtons();
}

// Date and time are taken as they stand in start, without conversion, while start() returns local
// time: a UTC 10:00 would come back as local 10:00. An invalid start leaves the edits unchanged.
void ScheduleDialog::setSchedule(int occur, int ever, const QDateTime& start)
{
    startDate->setDate(start.date());
    startTime->setTime(start.time());
    // The value serves as a position here but ever() returns the entry's data, so entry order and
    // ModelEverMode values must agree. A position outside the box leaves no entry chosen.
    minutes->setCurrentIndex(ever);
    if (occur >= 0 && occur < occurButtons.size())
        occurButtons.at(occur)->setChecked(true);
}

int ScheduleDialog::occur() const
{
    for (int i = 0; i < occurButtons.size(); ++i)
        if (occurButtons.at(i)->isChecked())
            return i;
    return ModelOccurMode::Immediately;
}

int ScheduleDialog::ever() const
{
    return minutes->currentIndex() < 0 ? 0 : minutes->currentData().toInt();
}

QDateTime ScheduleDialog::start() const
{
    return QDateTime(startDate->date(), startTime->time());
}

// A change of choice fires this twice, for the button that loses the check and the one that gains
// it. It therefore reads the buttons themselves, and both runs end in the same state.
void ScheduleDialog::onToggled()
{
    const bool immediately = occurButtons.at(ModelOccurMode::Immediately)->isChecked();
    startLabel->setVisible(!immediately);
    startDate->setVisible(!immediately);
    startTime->setVisible(!immediately);
    const bool every = occurButtons.at(ModelOccurMode::Every)->isChecked();
    everyLabel->setVisible(every);
    minutes->setVisible(every);
    minutesLabel->setVisible(every);
}

} // namespace Zor::Vyr
