#pragma once

#include <QStackedWidget>
#include <QStringList>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace Zor::Vyr
{

class ComboBox;
class DurationEdit;

// The value editor of a search row: one page per kind of value. It reports the values of the page
// shown whenever they change, and puts a stored value back into the page shown.
class StackedWidget : public QStackedWidget
{
    Q_OBJECT

public:
    enum Page
    {
        Line = 0,
        List,
        DateRange,
        Choice,
        Date,
        Time,
        Number,
        NumberRange
    };

    // Builds the eight pages for the row's field type (which decides the choice page's entries).
    StackedWidget(int type, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Adds a page that takes the size it prefers.
    virtual int addWidget(QWidget* page);

    // The values of the page shown, as they are reported.
    QStringList values() const;
    // Puts stored values, joined by ",", into the page shown.
    void setValues(const QString& joined);

signals:
    void valueChanged(const QStringList& values);
    void languageChanged();

public slots:
    void onAdd();
    void onRemove();
    void onImportCsvFile();
    void onValueChanged();
    void onLanguageChanged();
    void onDatetimeFormatChanged(const QString& format);
    void onListValueReturnPressed();

private:
    void onLineEdited(const QString& text);

    QLineEdit* m_line = nullptr;
    QListWidget* m_list = nullptr;
    QLineEdit* m_listEntry = nullptr;
    QPushButton* m_addButton = nullptr;
    QPushButton* m_removeButton = nullptr;
    QPushButton* m_importButton = nullptr;
    ComboBox* m_choice = nullptr;
    DurationEdit* m_time = nullptr;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QDateTimeEdit* m_date = nullptr;
    QSpinBox* m_int = nullptr;
    QSpinBox* m_intFrom = nullptr;
    QSpinBox* m_intTo = nullptr;
    QLabel* m_dateRangeUntil = nullptr;
    QLabel* m_intRangeUntil = nullptr;
    int m_type;
    // The line's text and the one before it: a refused edit returns to the earlier.
    QString m_lineText;
    QString m_lineBefore;
};

} // namespace Zor::Vyr
