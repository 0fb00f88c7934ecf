#pragma once

#include <QTabWidget>

namespace Zor::Vyr
{

// A tab widget whose tab texts are the label keys that name its pages: a page's object name is
// "key" or "key/searchType", the second part naming the search type for which the tab is enabled.
class TabWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit TabWidget(QWidget* parent = nullptr);
    ~TabWidget() override;

signals:
    // Relays a language change to the widgets inside the tabs.
    void languageChanged();

public slots:
    // Re-reads the tab texts, then emits languageChanged.
    virtual void onLanguageChanged();
    // Enables the tabs meant for searchType and those meant for every type; disables the rest.
    void onSearchTypeChanged(const QString& searchType);
};

} // namespace Zor::Vyr
