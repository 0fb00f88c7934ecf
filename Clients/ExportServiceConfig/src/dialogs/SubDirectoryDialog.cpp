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
struct Level
{
    QCheckBox* SubDirectoryDialog::*box;
    const char* prefix;
    const char* pattern;
};
const Level s_levels[] = {{&SubDirectoryDialog::year, "YEAR_", "yyyy"},
                          {&SubDirectoryDialog::month, "MONTH_", "MM"},
                          {&SubDirectoryDialog::day, "DAY_", "dd"},
                          {&SubDirectoryDialog::hour, "HOUR_", "hh"}};
} // namespace

SubDirectoryDialog::SubDirectoryDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("SubDirectoryDialog"));
    const auto box = [this](const char* name, const char* key)
    {
        auto* check =
            new QCheckBox(labelText(QStringLiteral("labelFRWConfiguration") + QLatin1String(key)), this);
        check->setObjectName(QLatin1String(name));
        return check;
    };
    year = box("Year", "Year");
    month = box("Month", "Month");
    day = box("Day", "Day");
    hour = box("Hour", "Hour");
    separator = new QFrame(this);
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setLineWidth(1);
    includeDatePart = box("IncludeDatePart", "IncludeDatePart");
    localTime = box("Localtime", "Localtime");
    example = new QLabel(this);
    example->setObjectName(QStringLiteral("Example"));
    // A folder name is no markup.
    example->setTextFormat(Qt::PlainText);

    QWidget* const rows[] = {year, month, day, hour, example, separator, includeDatePart, localTime};
    int row = 0;
    for (QWidget* widget : rows)
        m_contentLayout->addWidget(widget, row++, 0);

    for (QCheckBox* check : {year, month, day, hour, includeDatePart})
        connect(check, &QCheckBox::toggled, this, &SubDirectoryDialog::onToggled);
    connectButtons();
    onToggled();
}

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
    for (const auto& [letter, check] : letters)
        if (check->isChecked())
            code += QLatin1Char(letter);
    return code;
}

QString SubDirectoryDialog::examplePath(const QDateTime& time) const
{
    const QDateTime utc = time.toUTC();
    QString folder = basePath;
    for (const Level& level : s_levels)
    {
        if (!(this->*level.box)->isChecked())
            continue;
        const QString name = (includeDatePart->isChecked() ? QLatin1String(level.prefix) : QLatin1String()) +
                             utc.toString(QLatin1String(level.pattern));
        folder = folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
    }
    if (folder.isEmpty())
        return QDir::currentPath();
    // A share's path is no local path: it keeps its own form, as the service writes it.
    if (folder.startsWith(QLatin1Char('\\')))
        return folder.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return QFileInfo(folder).absoluteFilePath();
}

void SubDirectoryDialog::onToggled()
{
    const bool anyLevel = year->isChecked() || month->isChecked() || day->isChecked() || hour->isChecked();
    includeDatePart->setEnabled(anyLevel);
    localTime->setEnabled(anyLevel);
    const QString text = labelText(QStringLiteral("labelFRWConfigurationExampleSubdirectory"));
    const QString path = examplePath(QDateTime::currentDateTimeUtc());
    // A text without its placeholder still shows the path.
    example->setText(text.contains(QLatin1String("%1")) ? text.arg(path) : text + QLatin1Char(' ') + path);
}

void SubDirectoryDialog::showEvent(QShowEvent* event)
{
    onToggled();
    Dialog::showEvent(event);
}

} // namespace Zor::Vyr
