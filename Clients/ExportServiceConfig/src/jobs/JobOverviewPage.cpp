/*
 * Shows the progress, counters and error list of one job and keeps them current by polling the
 * job's database. Each poll reads the statistics once and sends them out through the page's own
 * signals, which build() connects to the page's own slots; those slots write the widgets. The
 * error list is shown in pages that start at m_errorOffset, a row offset shared by the poll, the
 * Previous and Next buttons and the redraw. Widgets register with a label key when they are
 * created, so updateTexts() can fill in their texts again after a change of language.
 */
#include "jobs/JobOverviewPage.h"

#include "config/GuiSettings.h"
#include "widgets/FileDialog.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QApplication>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace Zor::Vyr
{

namespace
{
int positiveSetting(const char* key, int fallback)
{
    // Text that is no number becomes 0 in toInt(), so it ends in the fallback as well.
    const int value = guiSettings().value(QLatin1String(key), fallback).toInt();
    // Zero or less would page or save without moving on.
    return value > 0 ? value : fallback;
}

// A name missing from the statistics counts as 0, which is what a job without any recorded run
// shows.
int statisticValue(const QSettingsMap& settings, const char* name)
{
    return settings.value(QStringLiteral("FerrowStatus/") + QLatin1String(name)).toInt();
}

} // namespace

JobOverviewPage::JobOverviewPage(SQLiteDatabase& jobDatabase, const QSettingsMap& jobSettings,
                                 QWidget* parent)
    : QWidget(parent), m_jobDatabase(jobDatabase), m_jobSettings(jobSettings)
{
    setObjectName(QStringLiteral("dialogHeadlineFRWConfigurationJobOverview"));
    // The widgets must exist before the timer starts, because a poll writes to them without
    // checking for null.
    build();
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &JobOverviewPage::onUpdateStatistics);
    startTimer();
}

JobOverviewPage::~JobOverviewPage() = default;

QLabel* JobOverviewPage::newLabel(const QString& labelKey)
{
    auto* label = new QLabel(this);
    label->setObjectName(labelKey);
    // Only the key is stored here and the label stays blank until updateTexts() runs at the end of
    // build(). A label made later would need its text set separately.
    m_translated.append({label, labelKey});
    return label;
}

QPushButton* JobOverviewPage::newButton(const QString& labelKey, const QString& objectName)
{
    auto* button = new QPushButton(this);
    button->setObjectName(objectName);
    m_translated.append({button, labelKey});
    return button;
}

void JobOverviewPage::build()
{
    // The two groups are made without a parent; they get one when they are added to the page
    // layout of the content widget further down.
    errorGroup = new QGroupBox();
    errorGroup->setObjectName(QStringLiteral("ErrorMessages"));
    m_translated.append({errorGroup, QStringLiteral("dialogHeadlineFRWConfigurationErrorMessages")});
    statisticsGroup = new QGroupBox();
    statisticsGroup->setObjectName(QStringLiteral("ServiceProcessing"));
    m_translated.append({statisticsGroup, QStringLiteral("dialogHeadlineFRWConfigurationServiceProcessing")});

    nextRunLabel = newLabel(QStringLiteral("labelFRWConfigurationNextExecution"));
    nextRun = new QDateTimeEdit(this);
    nextRun->setObjectName(QStringLiteral("NextExecution"));
    // The field only displays the time, so the user cannot edit it.
    nextRun->setEnabled(false);
    nextRun->setMinimumWidth(150);
    nextRun->setDisplayFormat(m_dateTimeFormat);
    // Until a poll reads a planned run (also when the job has no database yet).
    nextRun->setDateTime(nextRun->minimumDateTime());
    collectLabel = newLabel(QStringLiteral("labelFRWConfigurationCollectStatus"));
    collectBar = new QProgressBar(this);
    collectBar->setObjectName(QStringLiteral("CollectStatus"));
    downloadLabel = newLabel(QStringLiteral("labelFRWConfigurationDownloadStatus"));
    downloadBar = new QProgressBar(this);
    downloadBar->setObjectName(QStringLiteral("DownloadStatus"));
    for (QProgressBar* bar : {collectBar, downloadBar})
    {
        bar->setOrientation(Qt::Horizontal);
        bar->setRange(0, 100);
        bar->setValue(0);
    }

    auto* grid = new QGridLayout(statisticsGroup);
    auto* nextRow = new QHBoxLayout();
    nextRow->addWidget(nextRun);
    nextRow->addStretch(100);
    // The counters stand in pairs, two to a row, so that the error list below keeps its height.
    grid->addWidget(nextRunLabel, 0, 0);
    grid->addLayout(nextRow, 0, 1, 1, 3);
    grid->addWidget(collectLabel, 1, 0);
    grid->addWidget(collectBar, 1, 1, 1, 3);
    grid->addWidget(downloadLabel, 2, 0);
    grid->addWidget(downloadBar, 2, 1, 1, 3);
    // Each entry ties a label key and an object name to the member that holds the field, so the
    // loop below can create the fields and assign them. The object names differ from the statistic
    // names that onDownloadStatisticChanged() reads.
    const struct
    {
        const char* key;
        const char* name;
        QLineEdit* JobOverviewPage::*field;
    } counters[] = {
        {"labelFRWConfigurationTotalDownloadAmount", "TotalDownloadAmount", &JobOverviewPage::totalAmount},
        {"labelFRWConfigurationTotalDownloadErrors", "TotalDownloadErrors", &JobOverviewPage::totalErrors},
        {"labelFRWConfigurationDownloadAmount", "DownloadAmount", &JobOverviewPage::amount},
        {"labelFRWConfigurationDownloadSucceeds", "DownloadSucceeds", &JobOverviewPage::succeeded},
        {"labelFRWConfigurationDownloadFailed", "DownloadFailed", &JobOverviewPage::failed},
        {"labelFRWConfigurationMetadataFiles", "MetadataFiles", &JobOverviewPage::metadataFiles},
        {"labelFRWConfigurationCsvFiles", "CsvFiles", &JobOverviewPage::csvFiles},
        {"labelFRWConfigurationTTLChanges", "TTLChanges", &JobOverviewPage::ttlChanges},
    };
    // Rows 0 to 2 hold the next run and the two bars.
    int row = 3;
    int column = 0;
    for (const auto& counter : counters)
    {
        QLabel* label = newLabel(QLatin1String(counter.key));
        auto* field = new QLineEdit(this);
        field->setObjectName(QLatin1String(counter.name));
        field->setEnabled(false);
        field->setText(QStringLiteral("0"));
        this->*counter.field = field;
        auto* box = new QHBoxLayout();
        box->addWidget(field);
        box->addStretch(100);
        grid->addWidget(label, row, column);
        grid->addLayout(box, row, column + 1);
        // Switches between 0 and 2, as each counter takes a label column and a field column. The
        // eight counters fill rows 3 to 6, and row is 7 after the loop, so row - 1 below is the
        // last one filled.
        column = 2 - column;
        if (column == 0)
            ++row;
    }
    grid->setRowStretch(row - 1, 100);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    errorTable = new QTableWidget(this);
    errorTable->setObjectName(QStringLiteral("ErrorTable"));
    errorTable->setColumnCount(3);
    errorTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    errorTable->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    errorTable->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Some rows stay readable in a small window too: the page scrolls then.
    errorTable->setMinimumHeight(errorTable->horizontalHeader()->sizeHint().height() +
                                 5 * errorTable->verticalHeader()->defaultSectionSize() +
                                 2 * errorTable->frameWidth());
    resetButton = newButton(QStringLiteral("buttonFRWConfigurationReset"), QStringLiteral("ResetErrors"));
    saveButton = newButton(QStringLiteral("buttonFRWConfigurationSave"), QStringLiteral("SaveErrors"));
    showHideButton = newButton(QStringLiteral("buttonFRWConfigurationShowErrorMessages"),
                               QStringLiteral("ShowHideErrors"));
    previousButton =
        newButton(QStringLiteral("buttonFRWConfigurationPrevious"), QStringLiteral("PreviousErrors"));
    nextButton = newButton(QStringLiteral("buttonFRWConfigurationNext"), QStringLiteral("NextErrors"));
    // There is no error page yet; onRefreshErrorMessages() enables these four buttons according to
    // what it finds.
    previousButton->setEnabled(false);
    nextButton->setEnabled(false);
    resetButton->setEnabled(false);
    saveButton->setEnabled(false);

    auto* errorLayout = new QVBoxLayout(errorGroup);
    errorLayout->setSizeConstraint(QLayout::SetMinimumSize);
    errorLayout->addWidget(errorTable);
    auto* pageButtons = new QHBoxLayout();
    pageButtons->addWidget(previousButton);
    pageButtons->addWidget(nextButton);
    pageButtons->addStretch(1000);
    pageButtons->addWidget(resetButton);
    pageButtons->addWidget(saveButton);
    errorLayout->addLayout(pageButtons);
    auto* empty = new QHBoxLayout();
    empty->addStretch(1000);
    errorLayout->addLayout(empty);

    // The page scrolls as the field pages do: a small window keeps every counter within reach.
    // The error list takes the height the counters leave; without it the stretch keeps them up.
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("OverviewContent"));
    auto* page = new QVBoxLayout(content);
    page->addWidget(statisticsGroup);
    page->addWidget(errorGroup, 1);
    auto* showRow = new QHBoxLayout();
    showRow->addStretch(1000);
    showRow->addWidget(showHideButton);
    page->addLayout(showRow);
    page->addStretch(100);
    // Kept for onShowHideErrors(), which changes the stretch of the layout's last item. An item
    // added after the stretch above would be changed in its place.
    m_contentLayout = page;
    // Matches the initial false of m_errorsVisible; the two must change together.
    errorGroup->hide();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("OverviewScroll"));
    // Lets the content grow with the window. Without it the content would keep its own size and
    // the stretches above would have no spare height to share out.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    connect(showHideButton, &QPushButton::clicked, this, &JobOverviewPage::onShowHideErrors);
    connect(resetButton, &QPushButton::clicked, this, &JobOverviewPage::onErrorMessagesReset);
    connect(saveButton, &QPushButton::clicked, this, &JobOverviewPage::onSaveErrorMessages);
    connect(previousButton, &QPushButton::clicked, this, &JobOverviewPage::onPreviousErrorMessages);
    connect(nextButton, &QPushButton::clicked, this, &JobOverviewPage::onNextErrorMessages);
    // The page listens to its own signals. These are direct connections within one thread, so a
    // slot has finished when its emit returns, and onUpdateStatistics() relies on that order.
    connect(this, &JobOverviewPage::downloadStatusChanged, this, &JobOverviewPage::onDownloadStatusChanged);
    connect(this, &JobOverviewPage::collectStatusChanged, this, &JobOverviewPage::onCollectStatusChanged);
    connect(this, &JobOverviewPage::downloadStatisticChanged, this,
            &JobOverviewPage::onDownloadStatisticChanged);
    connect(this, &JobOverviewPage::nextExecutionChanged, this, &JobOverviewPage::onNextExecutionChanged);
    connect(this, &JobOverviewPage::refreshErrorMessages, this, &JobOverviewPage::onRefreshErrorMessages);
    connect(this, &JobOverviewPage::singleFinishedChanged, this, &JobOverviewPage::onSingleFinishedChanged);
    // Has to come last, since it uses widgets created throughout this method.
    updateTexts();
}

void JobOverviewPage::updateTexts()
{
    for (const auto& [widget, key] : m_translated)
    {
        // The list holds guarded pointers, which turn null when a widget is deleted, so such an
        // entry is passed over.
        if (!widget)
            continue;
        const QString text = labelText(key);
        if (auto* label = qobject_cast<QLabel*>(widget))
            label->setText(text);
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            button->setText(text);
        else if (auto* group = qobject_cast<QGroupBox*>(widget))
            group->setTitle(text);
    }
    // The loop has just given this button its "show" text from the registered key; while the
    // errors are visible it must read "hide" instead.
    showHideButton->setText(labelText(m_errorsVisible
                                          ? QStringLiteral("buttonFRWConfigurationHideErrorMessages")
                                          : QStringLiteral("buttonFRWConfigurationShowErrorMessages")));
    // Qt shows this text in place of a date while the field stands at its minimum, which is how
    // "no run planned" is displayed.
    nextRun->setSpecialValueText(labelText(QStringLiteral("labelFRWConfigurationNotYet")));
    errorTable->setHorizontalHeaderLabels({labelText(QStringLiteral("labelFRWConfigurationDate")),
                                           labelText(QStringLiteral("labelFRWConfigurationError")),
                                           labelText(QStringLiteral("labelFRWConfigurationDescription"))});
}

int JobOverviewPage::pageSize()
{
    return positiveSetting("FerrowConfig/ErrorDisplayCount", 100);
}

void JobOverviewPage::startTimer()
{
    // The interval is read again at each start, so a changed setting takes effect after the poll
    // that is already waiting.
    m_timer->start(positiveSetting("FerrowStatus/DownloadStatisticsIntervall", 5000));
}

// Runs one poll. If the database does not open or is busy, the widgets stay untouched, but the
// timer is started again in either case so that a later poll can succeed.
void JobOverviewPage::onUpdateStatistics()
{
    if (m_jobDatabase.open())
    {
        bool busy = false;
        const QSettingsMap statistics = m_jobDatabase.readStatistics(&busy);
        // The service holds the database: the fields keep what they show until the next poll.
        if (!busy)
        {
            // Bars and counters are all fed from the one set of statistics read above, so they
            // show the same moment.
            emit collectStatusChanged(statisticValue(statistics, "CollectStatusCurrent"),
                                      statisticValue(statistics, "CollectStatusCount"));
            emit downloadStatusChanged(statisticValue(statistics, "DownloadStatusCurrent"),
                                       statisticValue(statistics, "DownloadStatusCount"));
            emit downloadStatisticChanged(statistics);
            // A missing entry gives 0, which onNextExecutionChanged() shows as no planned run.
            emit nextExecutionChanged(
                statistics.value(QStringLiteral("FerrowStatus/NextExecution")).toLongLong());
            emit singleFinishedChanged(
                statistics.value(QStringLiteral("FerrowStatus/SingleFinished")).toBool());
            // The page is read at each poll, but the table is rebuilt only when the page holds
            // more rows than are shown or the offset had to move. An unchanged list is therefore
            // not redrawn each time.
            const ErrorMap page = m_jobDatabase.readErrorMessages(pageSize(), m_errorOffset);
            const qlonglong last = page.isEmpty() ? lastPageOffset() : m_errorOffset;
            if (last != m_errorOffset)
            {
                // The page shown lies past the end (the list was emptied and grew less far
                // since): the last page that exists, or the first when none does.
                m_errorOffset = last;
                emit refreshErrorMessages(m_jobDatabase.readErrorMessages(pageSize(), m_errorOffset));
            }
            else if (page.size() > errorTable->rowCount())
                emit refreshErrorMessages(page);
            // Asked after the signals above, because singleFinishedChanged may just have had the
            // job switched off; a job that is not active reports no connection status.
            if (m_jobActive && m_jobActive())
                emit connectionStatusChanged(statisticValue(statistics, "ConnectionStatus") != 0);
        }
    }
    // Started at the end, so the interval counts from the end of one poll and polls cannot pile up
    // behind a slow database.
    startTimer();
}

qlonglong JobOverviewPage::lastPageOffset()
{
    // Back on the pages' own steps, so that the page is one Previous would have shown.
    qlonglong offset = m_errorOffset;
    // With a page size of 100, an offset of 300 and 120 errors left, rows 300 and 200 do not exist
    // but row 100 does, so the result is 100. With no errors at all the loop ends at 0.
    while (offset > 0 && !m_jobDatabase.hasErrorMessageAt(offset))
        offset = std::max<qlonglong>(0, offset - pageSize());
    return offset;
}

void JobOverviewPage::setBar(QProgressBar* bar, int current, int count)
{
    int value = 0;
    if (current != 0 && count != 0)
    {
        // 50 of 200 gives 25. The product is formed in 64 bits because current * 100 leaves the
        // int range from about 21.5 million on. Seven of five would give 140 and is cut to 100,
        // and a negative result loses its sign. A count of 0 does not get here, which avoids a
        // division by zero.
        const qint64 percent = qint64(current) * 100 / count;
        // A bar of 0 to 100 ignores anything beyond and would freeze at its last value.
        value = int(std::min<qint64>(percent < 0 ? -percent : percent, 100));
    }
    bar->setValue(value);
}

void JobOverviewPage::onCollectStatusChanged(int current, int count)
{
    setBar(collectBar, current, count);
}

void JobOverviewPage::onDownloadStatusChanged(int current, int count)
{
    setBar(downloadBar, current, count);
}

void JobOverviewPage::onDownloadStatisticChanged(const QSettingsMap& settings)
{
    const auto show = [&settings](QLineEdit* field, const char* name)
    { field->setText(QString::number(statisticValue(settings, name))); };
    // A job that exports only TTL changes shows 0 here, whatever total the database holds. Without
    // a query set, the stored total is shown.
    if (m_onlyTtl && m_onlyTtl())
        totalAmount->setText(QStringLiteral("0"));
    else
        show(totalAmount, "DownloadStatusTotal");
    show(totalErrors, "DownloadErrorsTotal");
    show(amount, "DownloadStatusCount");
    show(succeeded, "DownloadStatusSucceeds");
    // The run's failures for good, and those of its conversations waiting to be tried again.
    failed->setText(QString::number(statisticValue(settings, "DownloadStatusErrors") +
                                    statisticValue(settings, "DownloadRetries")));
    show(metadataFiles, "MetadataFiles");
    show(csvFiles, "CsvFiles");
    show(ttlChanges, "TTLChanges");
}

void JobOverviewPage::onNextExecutionChanged(qlonglong time)
{
    // No run planned (a job that never ran, or one whose single run is over): "not yet", the
    // field's text for its least value.
    if (time <= 0)
        nextRun->setDateTime(nextRun->minimumDateTime());
    else
        nextRun->setDateTime(QDateTime::fromMSecsSinceEpoch(time).toLocalTime());
}

void JobOverviewPage::onSingleFinishedChanged(bool status)
{
    // A missing setting counts as 0, so such a job is treated as one that runs once.
    const int occur = m_jobSettings.value(QStringLiteral("ScheduleOccur"), 0).toInt();
    // Immediately (0) and Once (1) run once; any other recurrence runs on.
    if ((occur != 0 && occur != 1) || !status || !m_jobActive || !m_jobActive())
        return;
    // Once the owner has switched the job off, the check above stops later polls from ending it a
    // second time. The settings are saved last, so that the save includes the new status.
    emit deactivateJob();
    m_jobDatabase.setSingleFinished();
    emit saveJobSettings(false);
}

void JobOverviewPage::onRefreshErrorMessages(const ErrorMap& errors)
{
    // Dropping all rows also deletes their items and cell labels, so the table is rebuilt from
    // nothing.
    errorTable->setRowCount(0);
    for (auto it = errors.constBegin(); it != errors.constEnd(); ++it)
    {
        // Every entry goes in at the top and pushes the earlier ones down, so the last entry of
        // the map ends up in the first row.
        errorTable->insertRow(0);
        errorTable->setItem(
            0, 0, new QTableWidgetItem(QDateTime::fromMSecsSinceEpoch(it.key()).toString(m_dateTimeFormat)));
        // Column 1 takes the first text of the entry and column 2 the second. simplified() turns
        // line breaks and runs of white space into single spaces, and the label wraps what is too
        // long.
        for (int column = 1; column <= 2; ++column)
        {
            // The texts come from the recording system: shown as they are, never as markup.
            auto* label = new QLabel(it.value().value(column - 1).simplified(), errorTable);
            label->setTextFormat(Qt::PlainText);
            label->setWordWrap(true);
            errorTable->setCellWidget(0, column, label);
        }
    }
    // Only possible once all labels are in place, as the height of a row depends on its wrapped
    // text.
    errorTable->resizeRowsToContents();
    previousButton->setEnabled(m_errorOffset > 0);
    // Asks for the first row after this page: at offset 100 with 100 rows to a page that is row
    // 200. Next is therefore enabled only if it has something to show.
    nextButton->setEnabled(m_jobDatabase.hasErrorMessageAt(m_errorOffset + pageSize()));
    resetButton->setEnabled(errorTable->rowCount() > 0);
    saveButton->setEnabled(errorTable->rowCount() > 0);
}

void JobOverviewPage::onShowHideErrors()
{
    // Flipped first, because the visibility, the stretch and the button text below all follow the
    // new state.
    m_errorsVisible = !m_errorsVisible;
    errorGroup->setVisible(m_errorsVisible);
    // The last item is the stretch below everything: it gives way to the shown error list.
    m_contentLayout->setStretch(m_contentLayout->count() - 1, m_errorsVisible ? 0 : 100);
    showHideButton->setText(labelText(m_errorsVisible
                                          ? QStringLiteral("buttonFRWConfigurationHideErrorMessages")
                                          : QStringLiteral("buttonFRWConfigurationShowErrorMessages")));
}

void JobOverviewPage::onErrorMessagesReset()
{
    // When the service holds the list past the busy time-out the rows stay, and so does the table.
    if (!m_jobDatabase.clearErrorMessages())
        return;
    errorTable->setRowCount(0);
    // The empty map makes the slot disable Reset and Save. m_errorOffset is left alone here; if it
    // now lies past the end, the next poll moves it back through lastPageOffset().
    emit refreshErrorMessages(ErrorMap());
}

void JobOverviewPage::onPreviousErrorMessages()
{
    // The page size is read anew each time and may have grown since the last step: from offset 50
    // with a size of 100 the result is 0, not -50.
    m_errorOffset = std::max<qlonglong>(0, m_errorOffset - pageSize());
    emit refreshErrorMessages(m_jobDatabase.readErrorMessages(pageSize(), m_errorOffset));
}

void JobOverviewPage::onNextErrorMessages()
{
    // Has no upper limit of its own: the button is enabled only when a further row was found.
    // Should the list be emptied in between, the next poll brings the offset back.
    m_errorOffset += pageSize();
    emit refreshErrorMessages(m_jobDatabase.readErrorMessages(pageSize(), m_errorOffset));
}

// Writes the whole error list, not just the page shown, and reads it in chunks so that a long list
// is not held in memory at once. Cancelling the file dialog leaves everything as it was.
void JobOverviewPage::onSaveErrorMessages()
{
    const QString fileName = FileDialog::getSaveFileName(
        this, labelText(QStringLiteral("dialogHeadlineFRWConfigurationSaveFileAs")),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QStringLiteral("*.txt"));
    if (fileName.isEmpty())
        return;
    // Override cursors are stacked, so this call needs its restoreOverrideCursor() below; a return
    // added between the two would leave the busy cursor on.
    QApplication::setOverrideCursor(Qt::BusyCursor);
    // Written whole: a failure part way (a full disk) leaves no half list behind.
    QSaveFile file(fileName);
    bool written = file.open(QIODevice::WriteOnly | QIODevice::Text);
    qlonglong offset = 0;
    while (written && m_jobDatabase.hasErrorMessageAt(offset))
    {
        const int chunk = positiveSetting("FerrowConfig/ErrorSaveCount", 10000);
        const ErrorMap errors = m_jobDatabase.readErrorMessages(chunk, offset);
        if (errors.isEmpty())
            break;
        // One line per error: the time, a space, the first text, a tab and the second text.
        // simplified() removes tabs and line breaks from the texts, which keeps each error on one
        // line with a single tab.
        QByteArray lines;
        for (auto it = errors.constBegin(); it != errors.constEnd(); ++it)
            lines += (QDateTime::fromMSecsSinceEpoch(it.key()).toString(m_dateTimeFormat) + QLatin1Char(' ') +
                      it.value().value(0).simplified() + QLatin1Char('\t') +
                      it.value().value(1).simplified() + QLatin1Char('\n'))
                         .toUtf8();
        // A short write clears the flag, which ends the loop and skips the commit.
        written = file.write(lines) == lines.size();
        // Moves on by the number of rows asked for: with chunks of 10000, a list of 25000 errors
        // is read at offsets 0, 10000 and 20000, and the check at 30000 ends the loop.
        offset += chunk;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit(). After a
    // failure the commit is skipped, and an existing file of that name keeps its old content.
    written = written && file.commit();
    QApplication::restoreOverrideCursor();
    QString text =
        withArgument(labelText(written ? QStringLiteral("messageFRWConfigurationConfigurationSaveSucceeded")
                                       : QStringLiteral("messageFRWConfigurationConfigurationSaveFailed")),
                     fileName);
    if (!written)
    {
        // The file object is still alive at this point, so its error text can explain the failure.
        MessageBox::warning(this, applicationTitle(), text + QLatin1Char('\n') + file.errorString());
        return;
    }
    MessageBox::information(this, applicationTitle(), text);
}

void JobOverviewPage::onDatetimeFormatChanged(const QString& format)
{
    // Kept for error rows drawn later and for saved lists, while the next-run field takes the
    // format at once.
    m_dateTimeFormat = format;
    nextRun->setDisplayFormat(format);
}

} // namespace Zor::Vyr
