#pragma once

// The rules of a job's section that need no widget: value forms, the retention period and the
// search criteria.

#include "jobs/SearchCriteriaItem.h"

#include <Zor/Section.h>

#include <QList>
#include <QMap>
#include <QString>

namespace Zor::Vyr::JobSection
{

// A boolean as the job configuration holds it: anything but an empty text, "0" and "false" (any
// case) is true.
bool isTrue(const QString& text);

// The five parts (years, months, days, hours, minutes) of a "DeleteRecordingsItem"; a missing part
// or one that is no number is 0.
QList<int> retentionPeriod(const QString& text);
// Whether every part that is a number lies within 0 and the largest int, so that the period
// boxes show the text as it is.
bool fitsRetentionPeriod(const QString& text);

// The criteria of a "SearchItems" section by field key: a child without a field or without values
// is dropped, a later child of a field replaces an earlier one; a section without children gives
// the default criterion (start time today).
QMap<QString, SearchCriteriaItem> readSearchItems(const Zor::Section& items);

// The "SearchItems" section of the criteria, in field-key order.
Zor::Section searchItemsSection(const QMap<QString, SearchCriteriaItem>& items);

// The export folder of a new job: the documents folder and the program's name as one folder; a
// folder of the data folder when the data folder belongs to another account (an installed
// service, which this user's documents are closed to).
QString defaultExportFolder();
// The export folder of a new job in this user's documents folder.
QString personalExportFolder();

} // namespace Zor::Vyr::JobSection
