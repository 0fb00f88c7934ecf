#pragma once

#include "widgets/Dialog.h"

#include <QStringList>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace Zor::Vyr
{

// Reads a file of separated values into a sorted list without duplicates or empty values.
class CsvImportDialog : public Dialog
{
    Q_OBJECT

public:
    // Files above this size are refused rather than read into memory.
    static constexpr qint64 s_maxFileSize = 16 * 1024 * 1024;

    CsvImportDialog(QWidget* parent, const QString& title);

    // The values read; empty until the dialog is accepted.
    QStringList values() const;

public slots:
    void onToggled();
    void onChooseCsvFileName();
    void onValidInput();
    // Reads the file; a file that cannot be used is reported and the dialog stays open.
    void onOK() override;

private:
    QString separator() const;

    QRadioButton* m_separatorOfChoice = nullptr;
    QRadioButton* m_tab = nullptr;
    QRadioButton* m_newLine = nullptr;
    QGroupBox* m_separatorGroup = nullptr;
    QLineEdit* m_separatorEdit = nullptr;
    QLabel* m_fileNameLabel = nullptr;
    QLineEdit* m_fileNameEdit = nullptr;
    QPushButton* m_chooseButton = nullptr;
    QStringList m_values;
};

} // namespace Zor::Vyr
