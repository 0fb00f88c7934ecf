/*
 * Builds a dialog that takes a file name and a separator and turns the file's content into the
 * list that values() returns. The radio buttons and the two edit fields feed onValidInput(), which
 * opens the OK button once the input is complete. onOK() then reads the file, passes the text and
 * separator() to CsvValueParser::parse() and has each value checked before it stores the list and
 * accepts the dialog. A failure on the way shows a message or ends the attempt, and m_values stays
 * empty. The content grid and the button box used here come from the Dialog base class.
 */
#include "jobs/CsvImportDialog.h"

#include "jobs/CsvValueParser.h"
#include "jobs/SearchValueCheck.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDialogButtonBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace Zor::Vyr
{

namespace
{

// The label key serves as object name as well, so a button can be found by a name that does not
// change with the language. The buttons share one parent, which makes Qt treat them as mutually
// exclusive.
QRadioButton* radioButton(const char* key, QWidget* parent)
{
    auto* button = new QRadioButton(labelText(QLatin1String(key)), parent);
    button->setObjectName(QLatin1String(key));
    return button;
}

void warn(QWidget* parent, const QString& text)
{
    MessageBox::critical(parent, labelText(QStringLiteral("labelFRWConfigurationApplicationName")), text);
}

} // namespace

CsvImportDialog::CsvImportDialog(QWidget* parent, const QString& title) : Dialog(parent, title, QString())
{
    m_separatorGroup = new QGroupBox(labelText(QStringLiteral("labelFRWConfigurationSelectSeparator")), this);
    m_separatorOfChoice = radioButton("labelFRWConfigurationChooseSeparator", m_separatorGroup);
    m_tab = radioButton("labelFRWConfigurationSeparatorTab", m_separatorGroup);
    m_newLine = radioButton("labelFRWConfigurationSeparatorNewLine", m_separatorGroup);
    auto* groupLayout = new QVBoxLayout(m_separatorGroup);
    groupLayout->addWidget(m_separatorOfChoice);
    groupLayout->addWidget(m_tab);
    groupLayout->addWidget(m_newLine);

    m_separatorEdit = new QLineEdit(this);
    m_separatorEdit->setObjectName(QStringLiteral("separator"));
    m_fileNameLabel = new QLabel(labelText(QStringLiteral("labelFRWConfigurationCsvFileName")), this);
    m_fileNameEdit = new QLineEdit(this);
    m_fileNameEdit->setObjectName(QStringLiteral("fileName"));
    m_chooseButton =
        new QPushButton(labelText(QStringLiteral("buttonFRWConfigurationChooseCsvFileName")), this);
    m_chooseButton->setObjectName(QStringLiteral("buttonFRWConfigurationChooseCsvFileName"));

    m_contentLayout->addWidget(m_separatorGroup, 0, 0);
    m_contentLayout->addWidget(m_separatorEdit, 0, 1);
    m_contentLayout->setRowStretch(1, 100);
    m_contentLayout->addWidget(m_fileNameLabel, 1, 0);
    m_contentLayout->addWidget(m_fileNameEdit, 1, 1);
    m_contentLayout->addWidget(m_chooseButton, 1, 2);

    for (QRadioButton* button : {m_separatorOfChoice, m_tab, m_newLine})
    {
        // clicked is emitted for a user's click but not for setChecked(), so neither slot runs
        // while the constructor sets up the first choice. onToggled() comes first and
        // onValidInput() then judges the new choice.
        connect(button, &QRadioButton::clicked, this, &CsvImportDialog::onToggled);
        connect(button, &QRadioButton::clicked, this, &CsvImportDialog::onValidInput);
    }
    connect(m_separatorEdit, &QLineEdit::textChanged, this, &CsvImportDialog::onValidInput);
    connect(m_fileNameEdit, &QLineEdit::textChanged, this, &CsvImportDialog::onValidInput);
    connect(m_chooseButton, &QPushButton::clicked, this, &CsvImportDialog::onChooseCsvFileName);
    // The separator edit is enabled from the start, which already fits this choice, so onToggled()
    // need not run here.
    m_separatorOfChoice->setChecked(true);
    // Both edit fields are still empty, so there is nothing to accept yet; the first text change
    // or click decides anew.
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(false);
    connectButtons();
}

QStringList CsvImportDialog::values() const
{
    return m_values;
}

void CsvImportDialog::onToggled()
{
    m_separatorEdit->setEnabled(m_separatorOfChoice->isChecked());
}

void CsvImportDialog::onChooseCsvFileName()
{
    const QString path = FileDialog::getOpenFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationChooseCsvFile")),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QStringLiteral("*.csv"));
    if (!path.isEmpty())
        m_fileNameEdit->setText(path);
}

void CsvImportDialog::onValidInput()
{
    // A typed separator counts only while its radio button is chosen: with the tab or new line
    // button a file name alone is enough. Whether the file exists is found out in onOK().
    const bool valid = !m_fileNameEdit->text().isEmpty() &&
                       (!m_separatorOfChoice->isChecked() || !m_separatorEdit->text().isEmpty());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

QString CsvImportDialog::separator() const
{
    if (m_separatorOfChoice->isChecked())
        return m_separatorEdit->text();
    if (m_newLine->isChecked())
        return QStringLiteral("\n");
    // Tab is what remains when neither of the other two buttons is checked.
    return QStringLiteral("\t");
}

void CsvImportDialog::onOK()
{
    // Emptied first, so that an attempt that fails below leaves no values of an earlier one.
    m_values.clear();
    const QString path = m_fileNameEdit->text();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
    {
        warn(this, labelText(QStringLiteral("messageFRWConfigurationCsvFileNotReadable")).arg(path));
        return;
    }
    // One byte more than allowed tells a file that is too large, also where the size is unknown.
    const QByteArray bytes = file.read(s_maxFileSize + 1);
    if (bytes.size() > s_maxFileSize)
    {
        warn(this, labelText(QStringLiteral("messageFRWConfigurationCsvFileTooLarge"))
                       .arg(path)
                       .arg(s_maxFileSize / (1024 * 1024)));
        return;
    }
    // read() returns the bytes it got before an error, so a short result alone does not show a
    // failure. Without this check a file read in part would pass as complete.
    if (file.error() != QFileDevice::NoError)
    {
        warn(this, labelText(QStringLiteral("messageFRWConfigurationCsvFileNotReadable")).arg(path));
        return;
    }
    file.close();
    // The file is taken as UTF-8; byte sequences that are not valid UTF-8 become replacement
    // characters and do not stop the import.
    const QStringList values = CsvValueParser::parse(QString::fromUtf8(bytes), separator());
    // One refused value ends the whole import with the dialog still open, so the caller gets
    // either the complete list or nothing.
    for (const QString& value : values)
    {
        if (!SearchValueCheck::acceptOrWarn(this, value))
            return;
    }
    m_values = values;
    Dialog::onOK();
}

} // namespace Zor::Vyr
