#pragma once

#include "widgets/LabelItems.h"

#include <QComboBox>

namespace Zor::Vyr
{

// A combo box whose entries are label keys shown in the current language; its index is the
// entry's position in the list.
class ComboBox : public QComboBox
{
    Q_OBJECT

public:
    // Fills the box and leaves it without a selection.
    ComboBox(const LabelItems& items, QWidget* parent = nullptr);
    ~ComboBox() override;

public slots:
    // Re-reads the entries' texts; data and selection stay as they are.
    void onLanguageChanged();

private:
    const LabelItems m_items;
};

} // namespace Zor::Vyr
