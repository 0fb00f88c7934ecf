#pragma once

#include "widgets/LabelItems.h"

#include <QComboBox>

namespace Zor::Vyr
{

// The operator box of a search row: "Inactive" and the operators that the field type offers, each
// a label key with its ModelComparisionMode value as data. Types outside 0 to 8 get no entries.
class ComboBoxSearchCriteria : public QComboBox
{
    Q_OBJECT

public:
    // Fills the box for the type at once, on "Inactive".
    ComboBoxSearchCriteria(int type, QWidget* parent = nullptr);

    // The type's entries in box order, "Inactive" first; empty for a type outside 0 to 8.
    static LabelItems entries(int type);
    // The value page (StackedWidget::Page) that the entry at index shows for the type; -1 when
    // the page stays as it is.
    static int pageFor(int type, int index);

public slots:
    // Refills the texts; the chosen entry stays and is reported once more with its new text.
    void onLanguageChanged();

private:
    void fill();

    int m_type;
};

} // namespace Zor::Vyr
