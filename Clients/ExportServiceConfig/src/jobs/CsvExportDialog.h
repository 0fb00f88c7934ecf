#pragma once

#include "widgets/Dialog.h"

class QGroupBox;
class QRadioButton;

namespace Zor::Vyr
{

// Chooses the separator of a job's CSV metadata files (a ModelCsvDelimiter value of 0 to 2).
class CsvExportDialog : public Dialog
{
    Q_OBJECT

public:
    CsvExportDialog(QWidget* parent, const QString& title);

    // Checks the button of a stored delimiter; any value but 0, 1 and 2 leaves Semikolon.
    void setDelimiter(int delimiter);
    // The delimiter checked: 2 Tab, 1 Comma, else 0.
    int delimiter() const;

private:
    QGroupBox* m_separatorGroup = nullptr;
    QRadioButton* m_semikolon = nullptr;
    QRadioButton* m_comma = nullptr;
    QRadioButton* m_tab = nullptr;
};

} // namespace Zor::Vyr
