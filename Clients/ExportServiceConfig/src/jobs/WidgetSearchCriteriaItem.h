#pragma once

#include "jobs/SearchCriteriaItem.h"

#include <QPointer>
#include <QWidget>

class QLabel;

namespace Zor::Vyr
{

class ComboBoxSearchCriteria;
class StackedWidget;

// One search field of a job: its label, its operator box and its value editor, and the criterion
// they make, reported on every change. It has no layout: the host places the three widgets.
class WidgetSearchCriteriaItem : public QWidget
{
    Q_OBJECT

public:
    // The object name becomes the field key; the row starts inactive with the editor hidden.
    WidgetSearchCriteriaItem(int type, const QString& field, const QString& labelKey,
                             QWidget* parent = nullptr);
    // Deletes the three widgets also when the host's layout has taken them over.
    ~WidgetSearchCriteriaItem() override;

    QLabel* label() const;
    ComboBoxSearchCriteria* comboBox() const;
    StackedWidget* stackedWidget() const;
    int type() const;

    // The criterion as the row reports it now.
    SearchCriteriaItem item() const;

signals:
    void valueChanged(const Zor::Vyr::SearchCriteriaItem& obj);
    void indexChanged();
    void languageChanged();

public slots:
    void onLanguageChanged();
    void onVisibilityChanged(const QString& objectName, bool visible);
    void onCurrentIndexChanged(int index);
    void onValueChanged(const QStringList& values);

private:
    QPointer<QLabel> m_label;
    QPointer<ComboBoxSearchCriteria> m_comboBox;
    QPointer<StackedWidget> m_stackedWidget;
    int m_type;
    QString m_labelKey;
};

} // namespace Zor::Vyr
