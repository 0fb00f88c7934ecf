/*
 * Edits the name and visibility of customer fields, one field at a time, on the dialog's own copy
 * of the values. Selecting a field loads its entry into the editor and the box, and a change there
 * is written straight back to that entry, so switching fields loses nothing. A position in the
 * selector stands for the same position in m_values, so both must keep the same keys in the same
 * order.
 */
#include "dialogs/ConfigureCustomerFieldsDialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>

namespace Zor::Vyr
{

ConfigureCustomerFieldsDialog::ConfigureCustomerFieldsDialog(const DisplayValues& values, QWidget* parent)
    : Dialog(parent, QString(), QString()), m_values(values)
{
    setObjectName(QStringLiteral("ConfigureCustomerFieldsDialog"));
    setWindowTitle(labelText(QStringLiteral("dialogHeadlineFRWConfigurationCustomerFieldsConfiguration")));
    fieldSelector = new QComboBox(this);
    fieldSelector->setObjectName(QStringLiteral("CustomerField"));
    nameEditor = new QLineEdit(this);
    nameEditor->setObjectName(QStringLiteral("CustomerFieldName"));
    displayBox = new QCheckBox(labelText(QStringLiteral("labelFRWConfigurationDisplayCustomerFields")), this);
    displayBox->setObjectName(QStringLiteral("DisplayCustomerField"));
    // The three connections must be made before the selector is filled, or the first field would
    // never be loaded.
    connect(fieldSelector, &QComboBox::currentIndexChanged, this,
            &ConfigureCustomerFieldsDialog::customerChanged);
    connect(nameEditor, &QLineEdit::textChanged, this,
            &ConfigureCustomerFieldsDialog::customerCPLabelChanged);
    connect(displayBox, &QCheckBox::stateChanged, this,
            &ConfigureCustomerFieldsDialog::customerCPDisplayChanged);
    m_contentLayout->addWidget(fieldSelector, 0, 0);
    m_contentLayout->addWidget(nameEditor, 0, 1);
    m_contentLayout->addWidget(displayBox, 0, 2);
    // Filling the selector makes the first field current, which fills the editor and the box.
    fieldSelector->addItems(m_values.keys());
    connectButtons();
}

QString ConfigureCustomerFieldsDialog::selectedKey() const
{
    const int index = fieldSelector->currentIndex();
    // An empty selector reports index -1, which gives an empty key.
    if (index < 0 || index >= m_values.size())
        return QString();
    return std::next(m_values.constBegin(), index).key();
}

void ConfigureCustomerFieldsDialog::customerChanged(int index)
{
    if (index < 0 || index >= m_values.size())
        return;
    // Taken as a copy, because setText can call customerCPLabelChanged, which writes to m_values
    // before value.display is read.
    const DisplayValue value = std::next(m_values.constBegin(), index).value();
    nameEditor->setText(value.text);
    displayBox->setChecked(value.display);
}

void ConfigureCustomerFieldsDialog::customerCPLabelChanged(const QString& text)
{
    const QString key = selectedKey();
    // Without this check, operator[] would insert a new entry under the empty key.
    if (!key.isEmpty())
        m_values[key].text = text;
}

void ConfigureCustomerFieldsDialog::customerCPDisplayChanged(int state)
{
    // The box is asked instead, which gives a plain bool rather than a Qt::CheckState number.
    Q_UNUSED(state);
    const QString key = selectedKey();
    if (!key.isEmpty())
        m_values[key].display = displayBox->isChecked();
}

} // namespace Zor::Vyr
