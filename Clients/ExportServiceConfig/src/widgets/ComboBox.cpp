/*
 * Inserts the entries on the first call and afterwards rewrites their texts by index, which leaves
 * data and selection alone.
 */
#include "widgets/ComboBox.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

ComboBox::ComboBox(const LabelItems& items, QWidget* parent) : QComboBox(parent), m_items(items)
{
    setCurrentIndex(-1);
    onLanguageChanged();
}

ComboBox::~ComboBox() = default;

void ComboBox::onLanguageChanged()
{
    if (count() > 0)
    {
        for (int n = 0; n < m_items.size(); ++n)
            setItemText(n, labelText(m_items[n].first));
        return;
    }
    for (int n = 0; n < m_items.size(); ++n)
        insertItem(n, labelText(m_items[n].first), m_items[n].second);
    // QComboBox selects the first entry inserted into an empty box, so the selection is cleared
    // again.
    setCurrentIndex(-1);
}

} // namespace Zor::Vyr
