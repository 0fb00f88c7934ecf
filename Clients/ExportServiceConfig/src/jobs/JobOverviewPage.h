#pragma once

#include "config/SettingsMap.h"
#include "jobs/SQLiteDatabase.h"

#include <QList>
#include <QPair>
#include <QPointer>
#include <QWidget>

#include <functional>

class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;
class QVBoxLayout;

namespace Zor::Vyr
{

// A job's "Job Overview" page: collect and download progress, the counters, the next run and the
// error list of the job's database, polled on a single-shot timer that every poll re-arms (the
// first poll one period after construction). Also ends a run-once job whose single run has
// finished: it asks its owner to switch the job off, clears the flag and asks for a save.
class JobOverviewPage : public QWidget
{
    Q_OBJECT

public:
    // The job's database reader and settings belong to the job widget and outlive the page.
    JobOverviewPage(SQLiteDatabase& jobDatabase, const QSettingsMap& jobSettings, QWidget* parent = nullptr);
    ~JobOverviewPage() override;

    // Whether the job's status is Activate (the settings page's status box); false when unset.
    void setJobActiveQuery(std::function<bool()> query) { m_jobActive = std::move(query); }
    // Whether the job exports only TTL changes (export item 3); false when unset.
    void setOnlyTtlQuery(std::function<bool()> query) { m_onlyTtl = std::move(query); }

    qlonglong errorOffset() const { return m_errorOffset; }
    bool errorsVisible() const { return m_errorsVisible; }
    const QString& dateTimeFormat() const { return m_dateTimeFormat; }

signals:
    void collectStatusChanged(int current, int count);
    void downloadStatusChanged(int current, int count);
    void downloadStatisticChanged(const Zor::Vyr::QSettingsMap& settings);
    void nextExecutionChanged(qlonglong time);
    void singleFinishedChanged(bool status);
    void refreshErrorMessages(const Zor::Vyr::ErrorMap& errors);
    void connectionStatusChanged(bool status);
    // The single run of an active run-once job has finished: the owner sets its status box to
    // Deactivate (its slots run) before the page clears the flag and asks for the save.
    void deactivateJob();
    // The main window saves the configuration (false: not a user save).
    void saveJobSettings(bool userSave);

public slots:
    void onUpdateStatistics();
    void onCollectStatusChanged(int current, int count);
    void onDownloadStatusChanged(int current, int count);
    void onDownloadStatisticChanged(const Zor::Vyr::QSettingsMap& settings);
    void onNextExecutionChanged(qlonglong time);
    void onSingleFinishedChanged(bool status);
    void onRefreshErrorMessages(const Zor::Vyr::ErrorMap& errors);
    void onShowHideErrors();
    void onErrorMessagesReset();
    void onSaveErrorMessages();
    void onPreviousErrorMessages();
    void onNextErrorMessages();
    // The format of the error times and of the next run.
    void onDatetimeFormatChanged(const QString& format);
    // Every text from its label key in the current language.
    void updateTexts();

public:
    QGroupBox* errorGroup = nullptr;
    QGroupBox* statisticsGroup = nullptr;
    QLabel* nextRunLabel = nullptr;
    QDateTimeEdit* nextRun = nullptr;
    QLabel* collectLabel = nullptr;
    QProgressBar* collectBar = nullptr;
    QLabel* downloadLabel = nullptr;
    QProgressBar* downloadBar = nullptr;
    QLineEdit* totalAmount = nullptr;
    QLineEdit* totalErrors = nullptr;
    QLineEdit* amount = nullptr;
    QLineEdit* succeeded = nullptr;
    QLineEdit* failed = nullptr;
    QLineEdit* metadataFiles = nullptr;
    QLineEdit* csvFiles = nullptr;
    QLineEdit* ttlChanges = nullptr;
    QTableWidget* errorTable = nullptr;
    QPushButton* resetButton = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* showHideButton = nullptr;
    QPushButton* previousButton = nullptr;
    QPushButton* nextButton = nullptr;

private:
    void build();
    QLabel* newLabel(const QString& labelKey);
    QPushButton* newButton(const QString& labelKey, const QString& objectName);
    void setBar(QProgressBar* bar, int current, int count);
    // Rows of one error page and the step between pages (the GUI setting ErrorDisplayCount).
    static int pageSize();
    // The offset of the last page from the one shown back that holds an error; 0 when none does.
    qlonglong lastPageOffset();
    void startTimer();

    SQLiteDatabase& m_jobDatabase;
    const QSettingsMap& m_jobSettings;
    std::function<bool()> m_jobActive;
    std::function<bool()> m_onlyTtl;
    QTimer* m_timer = nullptr;
    // The scrolled content's column: the counters, the error list, the show button, a stretch.
    QVBoxLayout* m_contentLayout = nullptr;
    qlonglong m_errorOffset = 0;
    bool m_errorsVisible = false;
    QString m_dateTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz");
    QList<QPair<QPointer<QWidget>, QString>> m_translated;
};

} // namespace Zor::Vyr
