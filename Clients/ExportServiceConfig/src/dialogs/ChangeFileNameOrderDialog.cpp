/*
 * Lets the user reorder the parts of a file name by dragging list items. setFileNameParts fills
 * the list with readable labels and keeps each part's key in its item; fileNameParts reads the
 * keys back row by row. The list widget itself holds the order, so there is no second copy to keep
 * in step.
 */
#include "dialogs/ChangeFileNameOrderDialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QAbstractItemView>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

namespace Zor::Vyr
{

ChangeFileNameOrderDialog::ChangeFileNameOrderDialog(QWidget* parent, const QString& title,
                                                     const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("ChangeFileNameOrderDialog"));
    label = new QLabel(labelText(QStringLiteral("labelFRWConfigurationFilenames")), this);
    list = new QListWidget(this);
    list->setObjectName(QStringLiteral("FileNameParts"));
    // InternalMove takes only moves within this list, so a drag can neither duplicate a part nor
    // bring in a foreign one.
    list->setDragDropMode(QAbstractItemView::InternalMove);
    list->setDefaultDropAction(Qt::MoveAction);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_contentLayout->addWidget(label, 0, 0);
    m_contentLayout->addWidget(list, 0, 1);
    connectButtons();
}

void ChangeFileNameOrderDialog::setFileNameParts(const QStringList& parts,
                                                 const FieldDefinitionMap& fileNameFields)
{
    // A second call replaces the earlier parts instead of adding to them.
    list->clear();
    QStringList shown;
    for (const QString& part : parts)
    {
        // Each part once: the job's list holds a field at most once, and a field that two
        // groups list is still one part of the name.
        if (shown.contains(part))
            continue;
        shown.append(part);
        QString text = part;
        bool found = false;
        for (const QList<FieldDefinition>& group : fileNameFields)
        {
            for (const FieldDefinition& definition : group)
            {
                if (definition.field == part)
                {
                    text = labelText(definition.label);
                    found = true;
                    break;
                }
            }
            // The inner break leaves only one group; this one stops the search, so the first
            // definition found gives the label.
            if (found)
                break;
        }
        // A definition whose label has no text falls back to the key, so no row is blank. Passing
        // the list appends the item and makes the list its owner.
        auto* item = new QListWidgetItem(text.isEmpty() ? part : text, list);
        item->setData(FieldKeyRole, part);
    }
}

QStringList ChangeFileNameOrderDialog::fileNameParts() const
{
    QStringList parts;
    for (int i = 0; i < list->count(); ++i)
        parts.append(list->item(i)->data(FieldKeyRole).toString());
    return parts;
}

} // namespace Zor::Vyr
