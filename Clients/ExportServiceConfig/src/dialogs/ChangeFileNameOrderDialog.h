#pragma once

#include "config/FieldFiles.h"
#include "widgets/Dialog.h"

#include <QStringList>

class QLabel;
class QListWidget;

namespace Zor::Vyr
{

// The order of a job's file-name parts, changed by dragging them in a list; adds or removes none.
class ChangeFileNameOrderDialog : public Dialog
{
    Q_OBJECT

public:
    // Item data role of a part's field key.
    static constexpr int FieldKeyRole = 127;

    ChangeFileNameOrderDialog(QWidget* parent, const QString& title, const QString& settingsName);

    // One item per part of the job's Filename list, in its order, labelled by the file-name
    // group entry that defines it. A part no group defines keeps its place under its own key; a
    // part defined in several groups is shown once (the first definition's label).
    void setFileNameParts(const QStringList& parts, const FieldDefinitionMap& fileNameFields);
    // The field keys from top to bottom.
    QStringList fileNameParts() const;

    QLabel* label = nullptr;
    QListWidget* list = nullptr;
};

} // namespace Zor::Vyr
