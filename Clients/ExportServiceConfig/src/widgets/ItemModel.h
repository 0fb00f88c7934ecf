#pragma once

#include "widgets/LabelItems.h"

#include <QStandardItemModel>

namespace Zor::Vyr
{

// An item model whose rows show label keys in the current language; each row's data (role
// Qt::UserRole + 1) is the key looked up on a language change.
class ItemModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // The role that holds an entry's data.
    static constexpr int s_dataRole = Qt::UserRole + 1;

    ItemModel(const LabelItems& items, QObject* parent = nullptr);
    ~ItemModel() override;

public slots:
    // Fills an empty model, else re-reads the texts of its rows.
    void onLanguageChanged();

private:
    const LabelItems m_items;
};

} // namespace Zor::Vyr
