/*
 * Runs one search row made of a label, an operator box and a value editor. Choosing an operator
 * picks the editor's page and shows it; the first entry, or none, hides it. Reports take one path:
 * indexChanged makes the editor send its values, and onValueChanged() adds the field and operator
 * and emits the finished item.
 */
#include "jobs/WidgetSearchCriteriaItem.h"

#include "jobs/ComboBoxSearchCriteria.h"
#include "jobs/StackedWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QLabel>

namespace Zor::Vyr
{

namespace
{

const int s_metaTypeRegistered = qRegisterMetaType<SearchCriteriaItem>("SearchCriteriaItem");

} // namespace

WidgetSearchCriteriaItem::WidgetSearchCriteriaItem(int type, const QString& field, const QString& labelKey,
                                                   QWidget* parent)
    : QWidget(parent), m_type(type), m_labelKey(labelKey)
{
    (void)s_metaTypeRegistered;
    // The object name is the field key: reports carry it, and onVisibilityChanged() recognises its
    // own row by it.
    setObjectName(field);
    m_label = new QLabel(labelText(labelKey), this);
    m_comboBox = new ComboBoxSearchCriteria(type, this);
    m_stackedWidget = new StackedWidget(type, this);
    m_stackedWidget->hide();

    connect(m_comboBox, &QComboBox::currentIndexChanged, this,
            &WidgetSearchCriteriaItem::onCurrentIndexChanged);
    connect(m_stackedWidget, &StackedWidget::valueChanged, this, &WidgetSearchCriteriaItem::onValueChanged);
    // Makes the editor report again although its value did not change, so that a new operator
    // reaches the listeners too.
    connect(this, &WidgetSearchCriteriaItem::indexChanged, m_stackedWidget, &StackedWidget::onValueChanged);
    connect(this, &WidgetSearchCriteriaItem::languageChanged, m_stackedWidget,
            &StackedWidget::onLanguageChanged);
}

WidgetSearchCriteriaItem::~WidgetSearchCriteriaItem()
{
    // Children of this row go with it; those the host re-parented are deleted here.
    delete m_stackedWidget.data();
    delete m_comboBox.data();
    delete m_label.data();
}

QLabel* WidgetSearchCriteriaItem::label() const
{
    return m_label;
}

ComboBoxSearchCriteria* WidgetSearchCriteriaItem::comboBox() const
{
    return m_comboBox;
}

StackedWidget* WidgetSearchCriteriaItem::stackedWidget() const
{
    return m_stackedWidget;
}

int WidgetSearchCriteriaItem::type() const
{
    return m_type;
}

// The same content as a report, on request. A box without a current entry has no data, which reads
// as operator 0.
SearchCriteriaItem WidgetSearchCriteriaItem::item() const
{
    return {objectName(), m_comboBox->currentData().toInt(), m_comboBox->currentText(),
            m_stackedWidget->values()};
}

void WidgetSearchCriteriaItem::onLanguageChanged()
{
    m_label->setText(labelText(m_labelKey));
    emit languageChanged();
}

void WidgetSearchCriteriaItem::onVisibilityChanged(const QString& objectName, bool visible)
{
    if (objectName != this->objectName())
        return;
    // Hiding a row also resets its operator, so that a criterion no longer visible does not stay
    // active.
    if (!visible)
        m_comboBox->setCurrentIndex(0);
    m_label->setVisible(visible);
    m_comboBox->setVisible(visible);
    m_stackedWidget->setVisible(visible);
    m_label->setText(labelText(m_labelKey));
    // A box without entries (-1) is as inactive as one on "Inactive".
    if (m_comboBox->currentIndex() < 1)
    {
        // The editor was shown or hidden with the row above; without an operator it must stay
        // hidden even in a visible row. The signal then reports the row as inactive.
        m_stackedWidget->hide();
        emit indexChanged();
    }
    emit languageChanged();
}

void WidgetSearchCriteriaItem::onCurrentIndexChanged(int index)
{
    if (index >= 1)
    {
        // A negative page leaves the editor on its present page.
        const int page = ComboBoxSearchCriteria::pageFor(m_type, index);
        if (page >= 0)
            m_stackedWidget->setCurrentIndex(page);
        m_stackedWidget->show();
    }
    else
    {
        m_stackedWidget->hide();
    }
    // Comes after the page change, because the editor answers with the values of the page shown.
    // It is also sent when the editor is hidden, so listeners learn that the operator was removed.
    emit indexChanged();
}

void WidgetSearchCriteriaItem::onValueChanged(const QStringList& values)
{
    emit valueChanged({objectName(), m_comboBox->currentData().toInt(), m_comboBox->currentText(), values});
}

} // namespace Zor::Vyr
