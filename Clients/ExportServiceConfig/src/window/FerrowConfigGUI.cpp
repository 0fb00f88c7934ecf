#include "window/FerrowConfigGUI.h"

#include "config/ConfigurationFile.h"
#include "config/DataFolder.h"
#include "config/GuiSettings.h"
#include "connect/BackgroundWork.h"
#include "connect/WebServiceCall.h"
#include "service/ServicePanel.h"
#include "widgets/ItemModel.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"
#include "widgets/TabWidget.h"
#include "window/QtTranslation.h"

#include <Zor/Section.h>
#include <Zor/String.h>
#include <Zor/Vyr/ConfigurationXml.h>
#include <Zor/Vyr/LanguageTable.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

// The resources live in a static library: nothing would pull them into the program otherwise.
static void initResources()
{
    Q_INIT_RESOURCE(FerrowConfiguration);
}

namespace Zor::Vyr
{

namespace
{

// The program's name in the current language, the window's title; "Ferrow" while no language
// file gave one.
QString mainWindowTitle()
{
    const QString name = applicationTitle();
    return name.isEmpty() ? QStringLiteral("Ferrow") : name;
}

} // namespace

FerrowConfigGUI::FerrowConfigGUI(QWidget* parent) : QMainWindow(parent)
{
    initResources();
    setWindowIcon(QIcon(QStringLiteral(":/icons/FerrowConfiguration.png")));
    applyStyleSheet();
    readSetupFile();
    readGlobalFile();
    readLanguageFile();
    setWindowTitle(mainWindowTitle());

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("CentralWidget"));
    setCentralWidget(central);
    setObjectName(QStringLiteral("FerrowConfig"));

    const QByteArray geometry =
        guiSettings().value(QStringLiteral("FerrowConfig/Geometry"), QByteArray()).toByteArray();
    if (geometry.isNull())
        resize(1000, 750);
    else
        restoreGeometry(geometry);

    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setSpacing(5);
    centralLayout->setContentsMargins(5, 5, 5, 5);

    m_mainTabs = new TabWidget(this);
    m_mainTabs->setObjectName(QStringLiteral("MainTabs"));
    connect(this, &FerrowConfigGUI::languageChanged, m_mainTabs, &TabWidget::onLanguageChanged);

    const struct
    {
        const char* name;
        const char* text;
        void (FerrowConfigGUI::*build)(QWidget*);
    } pages[] = {
        {"dialogHeadlineFRWConfigurationJobs", "Jobs", &FerrowConfigGUI::buildJobsPage},
        {"dialogHeadlineFRWConfigurationSettings", "Settings", &FerrowConfigGUI::buildSettingsPage},
        {"dialogHeadlineFRWConfigurationConnection", "Connection", &FerrowConfigGUI::buildConnectionPage},
        {"dialogHeadlineFRWConfigurationService", "Service", &FerrowConfigGUI::buildServicePage},
        {"dialogHeadlineFRWConfigurationLogfile", "Logfile", &FerrowConfigGUI::buildLogfilePage},
    };
    QList<QWidget*> built;
    for (const auto& page : pages)
    {
        auto* widget = new QWidget();
        widget->setObjectName(QLatin1String(page.name));
        (this->*page.build)(widget);
        built.append(widget);
    }
    for (int i = 0; i < built.size(); ++i)
        m_mainTabs->addTab(built[i], QLatin1String(pages[i].text));
    centralLayout->addWidget(m_mainTabs);

    m_applySettingsButton =
        newButton(QStringLiteral("labelFRWConfigurationApplySettings"), QStringLiteral("ApplySettings"));
    centralLayout->addWidget(m_applySettingsButton);
    auto* bottomRow = new QHBoxLayout();
    m_noticeLabel = new QLabel(this);
    m_noticeLabel->setObjectName(QStringLiteral("Notice"));
    m_versionLabel = new QLabel(this);
    m_versionLabel->setObjectName(QStringLiteral("Version"));
    bottomRow->addWidget(m_noticeLabel);
    bottomRow->addStretch(100);
    bottomRow->addWidget(m_versionLabel);
    centralLayout->addLayout(bottomRow);

    connectWidgets();
    loadConfiguration(false);
    serviceConfigurationFile();
    startUpLogin();
}

FerrowConfigGUI::~FerrowConfigGUI()
{
    // A test still waiting ends with the window. The threads of abandoned ones get a moment to
    // end; one that cannot be cut short (a name lookup) is not waited for, nor is it at the
    // program's end (MainWindowRun::finishProgram).
    delete m_webServiceCall;
    WorkThreads::joinAll(WorkThreads::s_nEndLimitMs);
}

void FerrowConfigGUI::applyStyleSheet()
{
    QFile file(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Zor.Ferrow.css")));
    if (!file.exists())
        return;
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    qApp->setStyleSheet(QString::fromLatin1(bytes));
}

void FerrowConfigGUI::addTranslated(QWidget* widget, const QString& labelKey)
{
    m_translatedWidgets.append({QPointer<QWidget>(widget), labelKey});
}

QLabel* FerrowConfigGUI::newLabel(const QString& labelKey, const QString& objectName)
{
    auto* label = new QLabel(this);
    label->setObjectName(objectName);
    addTranslated(label, labelKey);
    return label;
}

QPushButton* FerrowConfigGUI::newButton(const QString& labelKey, const QString& objectName)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    addTranslated(button, labelKey);
    return button;
}

void FerrowConfigGUI::translateTexts()
{
    setWindowTitle(mainWindowTitle());
    for (const auto& [widget, key] : std::as_const(m_translatedWidgets))
    {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            button->setText(labelText(key));
        else if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(labelText(key));
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(labelText(key));
    }
    m_noticeLabel->setText(labelText(QStringLiteral("labelFRWConfigurationCopyright")));
    const QString version = labelText(QStringLiteral("labelFRWConfigurationVersion"));
    // Without a setup file naming the product's version, the program's own.
    QString number = savedSettings.value(QStringLiteral("ProductVersion")).toString();
    if (number.isEmpty())
        number = QStringLiteral(ZOR_PRODUCT_VERSION);
    m_versionLabel->setText(version.contains(QLatin1String("%1")) ? version.arg(number, 0, QLatin1Char(' '))
                                                                  : version);
    if (m_servicePanel)
        m_servicePanel->translate();
    translateLogView();
    onStatusService();
}

void FerrowConfigGUI::readLanguageFile()
{
    const QString path = QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml"));
    std::optional<LanguageTable> table = Zor::Vyr::readLanguageFile(path);
    if (!table)
    {
        // At start-up the table is still empty, so the texts may be too: the path at least shows
        // what failed.
        const QString message = labelText(QStringLiteral("messageFRWConfigurationFileReadFailed"));
        MessageBox::warning(this, mainWindowTitle(), message.isEmpty() ? path : message.arg(path));
        return;
    }
    setLanguageTable(std::move(*table));
    setCurrentLanguage(
        guiSettings().value(QStringLiteral("FerrowConfig/LanguageCode"), defaultLanguage).toString());
    QLocale::setDefault(QLocale(currentLanguage()));
    QtTranslation::use(currentLanguage());
}

QString FerrowConfigGUI::currentLanguageCode() const
{
    const QModelIndex row =
        m_languageProxy->mapToSource(m_languageProxy->index(m_language->currentIndex(), 0));
    return m_languageModel->data(row, ItemModel::s_dataRole).toString();
}

void FerrowConfigGUI::refreshDateTimeFormat()
{
    QString fileFormat;
    // The file reading and saving use: the field's text with ".xml" added when it has no such suffix.
    const std::optional<ConfigurationFile::Paths> paths =
        ConfigurationFile::pathsFor(m_configurationFile->text());
    if (paths)
    {
        Zor::Section document;
        if (ConfigurationXml::readFile(paths->configuration, false, &document))
        {
            const Zor::Section& constDocument = document;
            if (constDocument.hasSection("Configuration") &&
                constDocument["Configuration"].hasSection("ExportOptions") &&
                constDocument["Configuration"]["ExportOptions"].hasValue("DateTimeFormat"))
            {
                const Zor::String& value =
                    constDocument["Configuration"]["ExportOptions"].getValue("DateTimeFormat").getString();
                fileFormat = QString::fromUtf8(value.c_str(), static_cast<qsizetype>(value.size()));
                savedSettings.insert(QStringLiteral("DateTimeFormat"), fileFormat);
            }
        }
    }
    if (fileFormat.isEmpty())
        m_dateTimeFormat->setText(labelText(QStringLiteral("datetimepattern")));
    else
        m_dateTimeFormat->setText(fileFormat);
}

void FerrowConfigGUI::onLanguageChanged()
{
    const QString code = currentLanguageCode();
    // A format the user set stays; the untouched default, the language's pattern, follows the
    // language.
    const QString format = m_dateTimeFormat->text();
    const bool formatFollows = format.isEmpty() || format == labelText(QStringLiteral("datetimepattern"));
    setCurrentLanguage(code);
    QLocale::setDefault(QLocale(code));
    QtTranslation::use(code);
    translateTexts();
    if (formatFollows)
        m_dateTimeFormat->setText(labelText(QStringLiteral("datetimepattern")));
    emit languageChanged();
    emit datetimeFormatChanged(m_dateTimeFormat->text());
    emit connectionStatusChanged(connectionStatus);
}

void FerrowConfigGUI::closeEvent(QCloseEvent* event)
{
    const QString title = labelText(QStringLiteral("labelFRWConfigurationApplication"));
    // Save, Discard or Cancel: Cancel (and Escape) keeps the window with its edits, and so does a
    // save that failed (it said why). A save that worked closes the window without a box.
    const auto keepsWindow = [this, &title](const char* question, const std::function<bool()>& save)
    {
        const MessageBox::Button answer =
            MessageBox::question(this, title, labelText(QLatin1String(question)),
                                 QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
        if (answer == QMessageBox::Discard)
            return false;
        const QScopedValueRollback forClose(m_savingForClose, true);
        return answer != QMessageBox::Save || !save();
    };
    if (loginDone && m_applySettingsButton->isEnabled() &&
        keepsWindow("messageFRWConfigurationSaveConfiguration", [this] { return saveConfiguration(true); }))
    {
        event->ignore();
        return;
    }
    if (loginDone && hasUnsavedJobs() &&
        keepsWindow("messageFRWConfigurationSaveJobs", [this] { return saveChangedJobs(); }))
    {
        event->ignore();
        return;
    }
    // The window closes even while a test or a service request waits, or a dialog is open over
    // it: each ends with its work (a share login, an Azure request, a systemctl run), so that
    // nothing keeps the program beyond its window.
    cancelEveryWait(this);
    rejectModalDialogs(this);
    QWidget::closeEvent(event);
}

} // namespace Zor::Vyr
