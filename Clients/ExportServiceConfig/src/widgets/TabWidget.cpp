/*
 * Keeps each tab's text and enabled state in step with the language and the search type, both read
 * from the page's object name.
 */
#include "widgets/TabWidget.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

TabWidget::TabWidget(QWidget* parent) : QTabWidget(parent) {}

TabWidget::~TabWidget() = default;

void TabWidget::onLanguageChanged()
{
    for (int i = 0; i < count(); ++i)
    {
        const QStringList parts = widget(i)->objectName().split(QLatin1Char('/'));
        if (!parts.isEmpty())
            setTabText(i, labelText(parts.first()));
    }
    emit languageChanged();
}

void TabWidget::onSearchTypeChanged(const QString& searchType)
{
    for (int i = 0; i < count(); ++i)
    {
        const QStringList parts = widget(i)->objectName().split(QLatin1Char('/'));
        // With searchType "A", a page "key/A" is enabled and "key/B" disabled.
        const bool enabled = parts.size() == 1 || (parts.size() == 2 && parts[1] == searchType);
        setTabEnabled(i, enabled);
    }
}

} // namespace Zor::Vyr
