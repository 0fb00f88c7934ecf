/*
 * Offers three exclusive buttons for a CSV separator and converts between the checked button and
 * the stored number. The constructor checks the semicolon, so there is a valid answer even if
 * setDelimiter is never called. The buttons are the only state.
 */
#include "jobs/CsvExportDialog.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ModelEnums.h>

#include <QGridLayout>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace Zor::Vyr
{

CsvExportDialog::CsvExportDialog(QWidget* parent, const QString& title) : Dialog(parent, title, QString())
{
    m_separatorGroup = new QGroupBox(labelText(QStringLiteral("labelFRWConfigurationSelectSeparator")), this);
    auto* groupLayout = new QVBoxLayout(m_separatorGroup);
    // The common parent makes the buttons exclusive, and the label key doubles as the object name.
    auto radioButton = [this, groupLayout](const char* key)
    {
        auto* button = new QRadioButton(labelText(QLatin1String(key)), m_separatorGroup);
        button->setObjectName(QLatin1String(key));
        groupLayout->addWidget(button);
        return button;
    };
    m_semikolon = radioButton("labelFRWConfigurationSeparatorSemikolon");
    m_comma = radioButton("labelFRWConfigurationSeparatorComma");
    m_tab = radioButton("labelFRWConfigurationSeparatorTab");
    m_contentLayout->addWidget(m_separatorGroup, 0, 0);
    m_contentLayout->setRowStretch(1, 100);
    m_semikolon->setChecked(true);
    connectButtons();
}

void CsvExportDialog::setDelimiter(int delimiter)
{
    switch (delimiter)
    {
    case ModelCsvDelimiter::Semikolon:
        m_semikolon->setChecked(true);
        break;
    case ModelCsvDelimiter::Comma:
        m_comma->setChecked(true);
        break;
    case ModelCsvDelimiter::Tabulator:
        m_tab->setChecked(true);
        break;
    // An unknown value keeps the present check: Semikolon in a new dialog, but Comma if that was
    // set before.
    default:
        break;
    }
}

// Semikolon needs no test, being the answer whenever neither of the others is checked.
int CsvExportDialog::delimiter() const
{
    if (m_tab->isChecked())
        return ModelCsvDelimiter::Tabulator;
    if (m_comma->isChecked())
        return ModelCsvDelimiter::Comma;
    return ModelCsvDelimiter::Semikolon;
}

} // namespace Zor::Vyr
