/*
 * Converts between the text values of a job's section and the typed values the job's pages use,
 * and picks the export folder a new job starts with. The functions keep no state between calls.
 * readSearchItems turns child elements into a map by field, and searchItemsSection writes such a
 * map back under the same four value names, so the two must change together. Unreadable numbers
 * become 0 instead of an error; fitsRetentionPeriod tells whether a numeric part is negative or
 * too large for an int.
 */
#include "jobs/JobSection.h"

#include "config/ConfigurationFile.h"
#include "config/FolderAccess.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <limits>

namespace Zor::Vyr::JobSection
{

using ConfigurationFile::setValueText;
using ConfigurationFile::valueText;

bool isTrue(const QString& text)
{
    return !text.isEmpty() && text != QLatin1String("0") &&
           text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
}

QList<int> retentionPeriod(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char(';'));
    QList<int> period;
    // value(i) gives an empty text past the end, and toInt gives 0 for it, so "1;;3" becomes 1, 0,
    // 3, 0, 0. Parts after the fifth are ignored.
    for (int i = 0; i < 5; ++i)
        period.append(parts.value(i).trimmed().toInt());
    return period;
}

bool fitsRetentionPeriod(const QString& text)
{
    for (const QString& part : text.split(QLatin1Char(';')))
    {
        bool isNumber = false;
        // Read in 64 bits, so that 3000000000 still counts as a number and is refused; toInt would
        // just give 0 for it.
        const qlonglong value = part.trimmed().toLongLong(&isNumber);
        if (isNumber && (value < 0 || value > std::numeric_limits<int>::max()))
            return false;
    }
    return true;
}

QMap<QString, SearchCriteriaItem> readSearchItems(const Zor::Section& items)
{
    QMap<QString, SearchCriteriaItem> criteria;
    bool hasChild = false;
    const unsigned int count = items.isValid() ? items.getSectionCount() : 0;
    for (unsigned int i = 0; i < count; ++i)
    {
        const Zor::Section& child = items.getSection(i);
        if (child.getSectionType() != Zor::Section::Element)
            continue;
        // Set before the completeness check below: elements that are all incomplete give an empty
        // map, not the default criterion.
        hasChild = true;
        SearchCriteriaItem item;
        item.values = valueText(child, "Values").split(QLatin1Char(','), Qt::SkipEmptyParts);
        item.operatorIndex = valueText(child, "OperatorIndex").trimmed().toInt();
        item.operatorName = valueText(child, "OperatorName");
        item.field = valueText(child, "Field");
        if (!item.field.isEmpty() && !item.values.isEmpty())
            criteria.insert(item.field, item);
    }
    if (!hasChild)
    {
        // A job without criteria searches today's conversations.
        SearchCriteriaItem item;
        item.field = QStringLiteral("StartTime");
        item.operatorIndex = 16;
        item.values = QStringList{QStringLiteral("3")};
        criteria.insert(item.field, item);
    }
    return criteria;
}

Zor::Section searchItemsSection(const QMap<QString, SearchCriteriaItem>& items)
{
    Zor::Section section("SearchItems");
    for (const SearchCriteriaItem& item : items)
    {
        Zor::Section child("SearchItem");
        setValueText(child, "Field", item.field);
        setValueText(child, "OperatorIndex", QString::number(item.operatorIndex));
        setValueText(child, "OperatorName", item.operatorName);
        setValueText(child, "Values", item.values.join(QLatin1Char(',')));
        section.add(child);
    }
    return section;
}

QString defaultExportFolder()
{
    // An installed service runs under its own account, which cannot reach this user's documents:
    // a folder of the data folder, when this user may make it there.
    if (FolderAccess::serviceIsAnotherAccount())
    {
        const QString shared = FolderAccess::sharedExportFolder();
        // A folder that does not exist yet is accepted when its parent is writable; nothing is
        // created here.
        if (QFileInfo(shared).isDir() || QFileInfo(QFileInfo(shared).path()).isWritable())
            return shared;
    }
    return personalExportFolder();
}

QString personalExportFolder()
{
    // The program's name is one folder, whatever its text holds.
    QString name = labelText(QStringLiteral("labelFRWConfigurationApplicationName"));
    // A slash would make filePath name a nested folder: "A/B" becomes "A_B".
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)).filePath(name);
}

} // namespace Zor::Vyr::JobSection
