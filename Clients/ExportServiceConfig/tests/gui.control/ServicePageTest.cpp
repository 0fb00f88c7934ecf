// The main window's service page, clicked as a user does, against the fake systemctl and pkexec.

#include "MainWindowFixture.h"
#include "MessageBoxSeam.h"
#include "ServiceFakes.h"
#include "SilentPeer.h"
#include "WaitLimit.h"
#include "connect/BackgroundWork.h"
#include "service/ServicePanel.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace
{

using Zor::Vyr::ElevatedServiceAction;
using Zor::Vyr::ServicePanel;
using ZorTest::MessageBoxSeam;
using ZorTest::ServiceFakes;

// The tests create their ServiceFakes before this object, because the window already reads the
// service state while it opens. Being declared later, the page is also destroyed first, so the
// fakes' environment variables are still set while the window goes.
struct ServicePage
{
    ServicePage()
    {
        window = ZorTest::openMainWindow();
        status = window->findChild<QLabel*>(QStringLiteral("ServiceStatus"));
        start = window->findChild<QPushButton*>(QStringLiteral("StartService"));
        stop = window->findChild<QPushButton*>(QStringLiteral("StopService"));
        refresh = window->findChild<QPushButton*>(QStringLiteral("StatusService"));
        panel = window->findChild<ServicePanel*>();
        ZorTest::showPageOf(*window, status);
        // The boxes of the start-up (a missing log, a missing configuration) are not the page's.
        QApplication::processEvents();
        // The first state reading runs beside the window. Waiting for it here keeps its late
        // result from overwriting the label, or adding to the logged calls, in the middle of a
        // test.
        EXPECT_TRUE(settled());
        MessageBoxSeam::reset();
    }
    // Waits until no request of the page runs (they run beside the window).
    bool settled() const
    {
        // qWaitFor keeps the event loop running, which the window needs to take in the result. It
        // returns at once when the panel is idle and gives false when the limit passes.
        return QTest::qWaitFor([this] { return !panel->busy(); }, ZorTest::s_nWaitLimitMs);
    }
    // Clicks the button and waits for its request.
    void click(QPushButton* button) const
    {
        // The panel is busy as soon as the click returns, so settled() cannot mistake the moment
        // before the request for its end.
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(settled());
    }
    // Owns the widgets below; the plain pointers are found among its children and are valid only
    // as long as it lives.
    std::unique_ptr<Zor::Vyr::FerrowConfigGUI> window;
    QLabel* status = nullptr;
    QPushButton* start = nullptr;
    QPushButton* stop = nullptr;
    QPushButton* refresh = nullptr;
    ServicePanel* panel = nullptr;
};

TEST(ServicePage, TheButtonsStartStopAndShowTheStateInTheWindowsLanguage)
{
    ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ServicePage page;
    ASSERT_NE(page.panel, nullptr);
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: stopped")) << "read when the window opens";

    fakes.clearCalls();
    // A start reads the state twice: "inactive" lets it go ahead, and "activating", read after
    // systemctl start, becomes the label "starting".
    fakes.states({"loaded inactive dead", "loaded activating start"});
    page.click(page.start);
    // controlCalls() leaves out the `show` runs, so the list proves that exactly one start was
    // sent.
    EXPECT_EQ(fakes.controlCalls(), QStringList{"start --no-block Zor-Ferrow.service"});
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: starting"));

    fakes.states({"loaded active running"});
    page.click(page.refresh);
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: started"));

    // A switch of the language relabels the state.
    auto* language = page.window->findChild<QComboBox*>(QStringLiteral("Language"));
    for (int i = 0; i < language->count(); ++i)
        if (language->itemText(i) == QStringLiteral("German"))
            language->setCurrentIndex(i);
    // Checked twice: right after the switch the known state must already be in German, and the
    // reading that follows must not change it.
    EXPECT_EQ(page.status->text(), QStringLiteral("Dienststatus: gestartet"));
    EXPECT_TRUE(page.settled());
    EXPECT_EQ(page.status->text(), QStringLiteral("Dienststatus: gestartet"));

    fakes.clearCalls();
    // The same two readings for a stop: "active" permits it, "deactivating" is what the label then
    // shows.
    fakes.states({"loaded active running", "loaded deactivating stop-sigterm"});
    page.click(page.stop);
    EXPECT_EQ(fakes.controlCalls(), QStringList{"stop --no-block Zor-Ferrow.service"});
    EXPECT_EQ(page.status->text(), QStringLiteral("Dienststatus: wird gestoppt"));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST(ServicePage, ADeniedStartRunsElevatedOnYesAndTheWindowLivesOn)
{
    ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ServicePage page;
    fakes.clearCalls();
    // Exit code 4 with this denial leads to the question about administrator rights; the exit code
    // 1 of the next test does not.
    fakes.control(4, "Failed to start Zor-Ferrow.service: Access denied\n");
    fakes.states({"loaded inactive dead", "loaded activating start"});
    // The spy has to exist before the click, as the elevated run may end while click() still
    // waits.
    QSignalSpy finished(&page.panel->elevatedAction(), &ElevatedServiceAction::finished);
    // Set beforehand, because the question comes up inside click().
    MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
    page.click(page.start);
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    EXPECT_EQ(MessageBoxSeam::boxes().front().icon, QMessageBox::Question);
    EXPECT_TRUE(page.status->text().contains(QStringLiteral("Access denied")));
    // QSignalSpy::wait() only notices a new signal, so one that has already arrived is looked for
    // first.
    ASSERT_TRUE(finished.count() > 0 || finished.wait(ZorTest::s_nWaitLimitMs));
    // The end of the elevated run starts another state reading, which replaces "Access denied"
    // with "starting".
    EXPECT_TRUE(page.settled());
    // Only the one systemctl command goes through pkexec, not the whole program, which is why the
    // window can stay open.
    EXPECT_EQ(fakes.pkexecCalls(), QStringList{ServiceFakes::systemctl() +
                                               QStringLiteral(" start --no-block Zor-Ferrow.service")});
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: starting"));
    EXPECT_TRUE(page.window->isVisible());
}

TEST(ServicePage, AFailuresTextWrapsInsteadOfWideningTheWindowAndFollowsTheLanguage)
{
    ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ServicePage page;
    const QSize size = page.window->size();
    // The first sentence and four repeats of the hint make a single line of about 420 characters,
    // far too long for the label without wrapping.
    QByteArray reason =
        "Job for Zor-Ferrow.service failed because the control process exited with error code.";
    for (int i = 0; i < 4; ++i)
        reason += " See \"systemctl status Zor-Ferrow.service\" and \"journalctl -xeu Zor-Ferrow.service\".";
    fakes.control(1, reason + "\n");
    page.click(page.start);
    ASSERT_TRUE(page.status->text().contains(QStringLiteral("journalctl")))
        << page.status->text().toStdString();
    EXPECT_TRUE(page.status->text().startsWith(QStringLiteral("Service status: ")));
    // Layout changes are posted as events; without this the size would be compared before the long
    // text could have any effect.
    QApplication::processEvents();
    EXPECT_EQ(page.window->size(), size);
    // The unchanged size alone is not enough: a minimum width grown with the text would keep the
    // user from making the window as narrow as before.
    EXPECT_LE(page.window->minimumSizeHint().width(), size.width());
    // The label's rectangle in window coordinates, to show that the text is not pushed past an
    // edge.
    const QRect shown(page.status->mapTo(page.window.get(), QPoint()), page.status->size());
    EXPECT_TRUE(page.window->rect().contains(shown));

    // The state cannot be read now; the label still speaks the new language.
    QFile notBooted(ZorTest::GuiTestEnvironment::testFolder() + QStringLiteral("/fakes/notbooted"));
    // The empty file only has to exist to steer the fake. It is made before the switch of the
    // language, since the switch starts a new reading.
    ASSERT_TRUE(notBooted.open(QIODevice::WriteOnly));
    notBooted.close();
    auto* language = page.window->findChild<QComboBox*>(QStringLiteral("Language"));
    language->setCurrentIndex(language->findText(QStringLiteral("German")));
    // No events have been processed since the switch, so this is the old cause behind the new
    // prefix.
    EXPECT_TRUE(page.status->text().startsWith(QStringLiteral("Dienststatus: ")))
        << page.status->text().toStdString();
    EXPECT_TRUE(page.status->text().contains(QStringLiteral("journalctl")));
    // The new reading ends with the cause, in the new language.
    EXPECT_TRUE(page.settled());
    EXPECT_TRUE(page.status->text().startsWith(QStringLiteral("Dienststatus: System has not been booted")))
        << page.status->text().toStdString();
}

TEST(ServicePage, ASystemdThatDoesNotAnswerLeavesTheWindowWorkingAndCancelEndsTheWait)
{
    ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ServicePage page;
    ASSERT_EQ(page.status->text(), QStringLiteral("Service status: stopped"));
    // Only after the page has settled: a hang from the start would hold up the window's own first
    // reading.
    fakes.hangSystemctl();
    fakes.clearCalls();

    ZorTest::Liveliness live(page.window.get());
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(page.start, Qt::LeftButton);
    // Half of systemctl's 10 s limit, so a click that waited for systemctl itself would fail here.
    EXPECT_LT(clock.elapsed(), 5000) << "the click returned while systemd took its time";
    EXPECT_TRUE(page.panel->busy());
    QProgressDialog* wait = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&]
        {
            wait = page.window->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
            return wait && wait->isVisible();
        },
        ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(wait->labelText().contains(QStringLiteral("Zor-Ferrow.service")))
        << wait->labelText().toStdString();
    // Asks for a repaint, which only a running event loop delivers; otherwise an unchanged window
    // might have nothing to paint.
    page.window->update();
    // The checks below name what did not come.
    (void)QTest::qWaitFor([&live] { return live.ticks > 5 && live.paints > 0; }, ZorTest::s_nWaitLimitMs);
    EXPECT_GT(live.ticks, 5);
    EXPECT_GT(live.paints, 0);
    clock.restart();
    ZorTest::pressCancel(wait);
    // Checked without waiting: Cancel frees the page at once, and the label keeps the last known
    // state instead of an error.
    EXPECT_FALSE(page.panel->busy());
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: stopped"));

    // systemd answers at last: the cancelled start is not sent, and the page works as before.
    fakes.releaseSystemctl();
    // Lets the background work run to its end first; a start sent late would otherwise be missed
    // by the next check.
    Zor::Vyr::WorkThreads::joinAll();
    EXPECT_TRUE(fakes.controlCalls().isEmpty()) << fakes.controlCalls().join('\n').toStdString();
    fakes.states({"loaded active running"});
    page.click(page.refresh);
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: started"));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

// Cancel or Escape in the wait of a state request that systemd does not answer ends its systemctl
// run at once, not at systemctl's time limit; the page then works as before.
TEST(ServicePage, CancelOrEscapeInTheWaitEndsTheSystemctlRun)
{
    ServiceFakes fakes;
    fakes.states({"loaded inactive dead"});
    ServicePage page;
    fakes.hangSystemctl();
    // Both rounds use the same page, so the second also shows that a cancelled request does not
    // block the next one.
    for (const bool escape : {false, true})
    {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // "hung.pids" only grows. The count before the click tells this round's run from the one
        // of the round before.
        const qsizetype runs = fakes.hungPids().size();
        QTest::mouseClick(page.refresh, Qt::LeftButton);
        QProgressDialog* wait = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            {
                wait = page.window->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
                // The dialog may be up before the script has written its process id, so both are
                // awaited before last() is read.
                return wait && wait->isVisible() && fakes.hungPids().size() > runs;
            },
            ZorTest::s_nWaitLimitMs));
        const qint64 pid = fakes.hungPids().last();
        EXPECT_FALSE(ZorTest::processGone(pid));
        if (escape)
            QTest::keyClick(wait, Qt::Key_Escape);
        else
            ZorTest::pressCancel(wait);
        EXPECT_FALSE(page.panel->busy());
        // Half of systemctl's own limit (10 s): a run left to it fails here.
        EXPECT_TRUE(QTest::qWaitFor([pid] { return ZorTest::processGone(pid); }, 5000))
            << "systemctl still runs after " << (escape ? "Escape" : "Cancel");
    }
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: stopped"));
    // ZOR_SYSTEMCTL still names the slow script, but without the file "hang" it passes straight on
    // to the fake.
    fakes.releaseSystemctl();
    fakes.states({"loaded active running"});
    page.click(page.refresh);
    EXPECT_EQ(page.status->text(), QStringLiteral("Service status: started"));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

} // namespace
