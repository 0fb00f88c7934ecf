#pragma once

#include "widgets/Dialog.h"

#include <QDateTime>
#include <QList>

class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTimeEdit;

namespace Zor::Vyr
{

// When a job runs: at once, once at a start time, every n minutes, daily, weekly or monthly from a
// start time. Holds no schedule value apart from its widgets; the caller fills and reads them.
class ScheduleDialog : public Dialog
{
    Q_OBJECT

public:
    ScheduleDialog(QWidget* parent, const QString& title, const QString& settingsName);

    // Fills the widgets from the job's ScheduleOccur, ScheduleEver and ScheduleStart (an occur
    // outside 0..5 leaves Immediately checked).
    void setSchedule(int occur, int ever, const QDateTime& start);
    // ScheduleOccur: the position of the checked button.
    int occur() const;
    // ScheduleEver: the minute entry's data; 0 when none is chosen.
    int ever() const;
    // ScheduleStart: the local date-time of the two edits.
    QDateTime start() const;

    QGroupBox* recurrenceGroup = nullptr;
    // Immediately, Once, Every, Daily, Weekly, Monthly: the ModelOccurMode values by position.
    QList<QRadioButton*> occurButtons;
    QLabel* startLabel = nullptr;
    QDateEdit* startDate = nullptr;
    QTimeEdit* startTime = nullptr;
    QLabel* everyLabel = nullptr;
    QComboBox* minutes = nullptr;
    QLabel* minutesLabel = nullptr;

public slots:
    void onToggled();
};

} // namespace Zor::Vyr
