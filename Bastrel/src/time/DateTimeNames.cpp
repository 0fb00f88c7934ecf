/*
 * Holds the weekday and month names for dates written as text, in English and in German. Weekdays
 * start with Sunday because DateTimeStruct::dayOfWeek() answers 0 for it; months start with
 * January at index 0, one below the month number.
 */
#include <Zor/DateTimeNames.h>

namespace Zor
{

const char* const weekDays044[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
const char* const months044[12] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char* const weekDays049[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                    "Donnerstag", "Freitag", "Samstag"};
// "M\xE4rz": the a-umlaut as its single ISO 8859-1 byte.
const char* const months049[12] = {"Januar", "Februar", "M\xE4rz",   "April",   "Mai",      "Juni",
                                   "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

} // namespace Zor
