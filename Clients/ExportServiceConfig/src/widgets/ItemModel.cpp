/*
 * Creates the rows once and later rewrites their texts in place, finding each label by the data
 * stored in the row, so the order of the rows does not matter.
 */
#include "widgets/ItemModel.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

ItemModel::ItemModel(const LabelItems& items, QObject* parent) : QStandardItemModel(parent), m_items(items)
{
    onLanguageChanged();
}

ItemModel::~ItemModel() = default;

void ItemModel::onLanguageChanged()
{
    // A model whose rows were all removed is filled afresh.
    if (rowCount() < 1)
    {
        for (const auto& [key, data] : m_items)
        {
            auto* item = new QStandardItem(labelText(key));
            item->setData(data, s_dataRole);
            appendRow(item);
        }
        return;
    }
    for (int i = 0; i < rowCount(); ++i)
    {
        QStandardItem* entry = item(i, 0);
        entry->setText(labelText(entry->data(s_dataRole).toString()));
    }
}

} // namespace Zor::Vyr
