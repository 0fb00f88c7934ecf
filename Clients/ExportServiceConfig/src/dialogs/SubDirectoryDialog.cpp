/*
 * Lets the user pick dated folder levels for an export and shows the path they lead to. The boxes
 * and a short letter code are two forms of the same choice, converted by setSubDirectory and
 * subDirectory. A toggle of a level or of the prefix option passes through onToggled, which builds
 * the code, derives the example path from it and the export folder, and writes the label. The
 * folder and the flat destination are plain values that trigger no update themselves, so the
 * example is renewed once more when the dialog is shown.
 */
#include "dialogs/SubDirectoryDialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>

namespace Zor::Vyr
{

namespace
{
// One folder level: its letter in the code, the prefix put before the name when the code holds I,
// and the date pattern of the name.
struct Level
{
    char letter;
    const char* prefix;
    const char* pattern;
};
// The order here is the nesting order of the folders, whatever the order of letters in a code:
// "HY" and "YH" both put the hour below the year.
const Level s_levels[] = {
    {'Y', "YEAR_", "yyyy"}, {'M', "MONTH_", "MM"}, {'D', "DAY_", "dd"}, {'H', "HOUR_", "hh"}};
} // namespace

SubDirectoryDialog::SubDirectoryDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("SubDirectoryDialog"));
    const auto box = [this](const char* name, const char* key)
    {
        auto* check = new QCheckBox(labelText(QLatin1String(key)), this);
        check->setObjectName(QLatin1String(name));
        return check;
    };
    year = box("Year", "labelFRWConfigurationYear");
    month = box("Month", "labelFRWConfigurationMonth");
    day = box("Day", "labelFRWConfigurationDay");
    hour = box("Hour", "labelFRWConfigurationHour");
    separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setLineWidth(1);
    includeDatePart = box("IncludeDatePart", "labelFRWConfigurationIncludeDatePart");
    localTime = box("Localtime", "labelFRWConfigurationLocaltime");
    example = new QLabel(this);
    example->setObjectName(QStringLiteral("Example"));
    // A folder name is no markup.
    example->setTextFormat(Qt::PlainText);

    QWidget* const rows[] = {year, month, day, hour, example, separator, includeDatePart, localTime};
    int row = 0;
    for (QWidget* widget : rows)
        m_contentLayout->addWidget(widget, row++, 0);

    // The local-time box is left out because neither the example nor the enabling of the options
    // depends on it.
    for (QCheckBox* check : {year, month, day, hour, includeDatePart})
        connect(check, &QCheckBox::toggled, this, &SubDirectoryDialog::onToggled);
    connectButtons();
    onToggled();
}

// Calls add up, as no box is cleared: "Y" followed by "M" on a new dialog reads back as "YM".
void SubDirectoryDialog::setSubDirectory(const QString& code)
{
    const std::pair<char, QCheckBox*> letters[] = {{'I', includeDatePart}, {'L', localTime}, {'Y', year},
                                                   {'M', month},           {'D', day},       {'H', hour}};
    for (const auto& [letter, check] : letters)
        if (code.contains(QLatin1Char(letter)))
            check->setChecked(true);
}

QString SubDirectoryDialog::subDirectory() const
{
    QString code;
    const std::pair<char, QCheckBox*> letters[] = {{'I', includeDatePart}, {'L', localTime}, {'Y', year},
                                                   {'M', month},           {'D', day},       {'H', hour}};
    // The table fixes the order of the result, so boxes filled from "HDMYI" read back as "IYMDH".
    for (const auto& [letter, check] : letters)
        if (check->isChecked())
            code += QLatin1Char(letter);
    return code;
}

QString SubDirectoryDialog::examplePath(const QDateTime& time) const
{
    if (!flatDestination.isEmpty())
        return flatDestination;
    return examplePath(basePath, subDirectory(), time);
}

QString SubDirectoryDialog::examplePath(const QString& base, const QString& code, const QDateTime& time)
{
    const QDateTime utc = time.toUTC();
    const bool prefixed = code.contains(QLatin1Char('I'));
    QString folder = base;
    for (const Level& level : s_levels)
    {
        if (!code.contains(QLatin1Char(level.letter)))
            continue;
        const QString name = (prefixed ? QLatin1String(level.prefix) : QLatin1String()) +
                             utc.toString(QLatin1String(level.pattern));
        // With an empty base the first level gets no slash before it; otherwise the path would
        // begin at the root instead of the current directory. The slashes added to a share's path
        // are turned into backslashes below.
        folder = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    }
    if (folder.isEmpty())
        return QDir::currentPath();
    // A share's path is no local path: it keeps its own form, as the service writes it.
    if (folder.startsWith(QLatin1Char('\\')))
        return folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QFileInfo(folder).absoluteFilePath();
}

QString SubDirectoryDialog::exampleText(const QString& path)
{
    const QString text = labelText(QStringLiteral("labelFRWConfigurationExampleSubdirectory"));
    // A text without its placeholder still shows the path.
    return text.contains(QLatin1String("%1")) ? text.arg(path) : text + QLatin1Char(' ') + path;
}

// Prefix and local time have a meaning only with a dated level, so without one they are disabled.
// Their checks remain and still appear in the code.
void SubDirectoryDialog::onToggled()
{
    const bool anyLevel = year->isChecked() || month->isChecked() || day->isChecked() || hour->isChecked();
    includeDatePart->setEnabled(anyLevel);
    localTime->setEnabled(anyLevel);
    example->setText(exampleText(examplePath(QDateTime::currentDateTimeUtc())));
}

void SubDirectoryDialog::showEvent(QShowEvent* event)
{
    // Folder and flat destination may have been set since the last toggle, so the label is renewed
    // before the window appears.
    onToggled();
    Dialog::showEvent(event);
}

} // namespace Zor::Vyr
