#pragma once

#include "jobs/DisplayValue.h"
#include "widgets/Dialog.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace Zor::Vyr
{

// The customer fields' display names (current language) and whether each is shown. Edits are
// held per field until OK; the caller reads values() afterwards.
class ConfigureCustomerFieldsDialog : public Dialog
{
    Q_OBJECT

public:
    ConfigureCustomerFieldsDialog(const DisplayValues& values, QWidget* parent);

    const DisplayValues& values() const { return m_values; }

    QComboBox* fieldSelector = nullptr;
    QLineEdit* nameEditor = nullptr;
    QCheckBox* displayBox = nullptr;

private slots:
    void customerChanged(int index);
    void customerCPLabelChanged(const QString& text);
    void customerCPDisplayChanged(int state);

private:
    // The field the selector shows; empty with no field.
    QString selectedKey() const;

    DisplayValues m_values;
};

} // namespace Zor::Vyr
