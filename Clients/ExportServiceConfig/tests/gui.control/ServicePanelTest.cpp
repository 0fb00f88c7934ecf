/*
 * Checks how ServicePanel turns systemctl's answers into label text, start and stop calls and
 * questions, using a bare widget and one label instead of the main window. The tests first set
 * what the fakes answer, then call a slot of the panel. The slot returns while the request still
 * runs, so requestEnded() has to come before any look at the label, the logged calls or the
 * recorded boxes. After a denial answered with Yes the work goes on in the elevated action, whose
 * finished signal is awaited as well.
 */
#include "service/ServicePanel.h"
#include "GuiTestEnvironment.h"
#include "MessageBoxSeam.h"
#include "ServiceFakes.h"
#include "WaitLimit.h"

#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace
{

using Zor::Vyr::ElevatedServiceAction;
using Zor::Vyr::ServicePanel;
using ZorTest::MessageBoxSeam;
using ZorTest::ServiceFakes;

// The members' order matters: m_fakes is built first and destroyed last, so the fake programs are
// in place for as long as the window and its children exist.
class ServicePanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The expected labels are built from these texts, so they are set before the panel exists.
        ZorTest::useServiceTexts(QStringLiteral("en_US"));
        m_label = new QLabel(QStringLiteral("before"), &m_window);
        m_panel = new ServicePanel(m_label, &m_window);
    }
    // Waits for the elevated request to end.
    bool waitElevated(QSignalSpy& spy) { return spy.count() > 0 || spy.wait(ZorTest::s_nWaitLimitMs); }
    // Requests run beside the window: waits for the one started to end.
    bool requestEnded() const
    {
        return QTest::qWaitFor([this] { return !m_panel->busy(); }, ZorTest::s_nWaitLimitMs);
    }

    ServiceFakes m_fakes;
    QWidget m_window;
    // A child of m_window, which deletes it.
    QLabel* m_label = nullptr;
    ServicePanel* m_panel = nullptr;
};

TEST_F(ServicePanelTest, TheLabelShowsTheStateOrWhyItIsUnknown)
{
    struct Case
    {
        const char* state;
        const char* label;
    };
    // The three words are LoadState, ActiveState and SubState. A failed service counts as stopped,
    // while "maintenance" has no text here and leaves the label as it was.
    const Case cases[] = {
        {"loaded active running", "Service status: started"},
        {"loaded activating start", "Service status: starting"},
        {"loaded deactivating stop-sigterm", "Service status: stopping"},
        {"loaded inactive dead", "Service status: stopped"},
        {"loaded failed failed", "Service status: stopped"},
        {"loaded maintenance x", "before"},
        // A service the manager does not know: the label says so instead of an old state.
        {"not-found inactive dead", "Service status: Unit Zor-Ferrow.service could not be found."},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.state);
        // Put back in each round, so that a label left from the round before cannot pass for a new
        // result.
        m_label->setText(QStringLiteral("before"));
        m_fakes.states({testCase.state});
        m_panel->onStatusService();
        ASSERT_TRUE(requestEnded());
        EXPECT_EQ(m_label->text(), QString::fromUtf8(testCase.label));
    }
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    // Reading the state must never start or stop anything.
    EXPECT_TRUE(m_fakes.controlCalls().isEmpty());
}

TEST_F(ServicePanelTest, AStateThatCannotBeReadShowsTheCauseAsStartDoes)
{
    // No systemd to ask: systemctl's own words, for the state as for a start.
    QFile notBooted(ZorTest::GuiTestEnvironment::testFolder() + QStringLiteral("/fakes/notbooted"));
    // An empty file is enough; the fake goes by its presence.
    ASSERT_TRUE(notBooted.open(QIODevice::WriteOnly));
    notBooted.close();
    // A state known earlier must give way to the cause, not stay on as if it still held.
    m_label->setText(QStringLiteral("Service status: started"));
    m_panel->onStatusService();
    ASSERT_TRUE(requestEnded());
    const QString status = m_label->text();
    EXPECT_TRUE(status.startsWith(QStringLiteral("Service status: System has not been booted with systemd")))
        << status.toStdString();
    EXPECT_TRUE(status.contains(QStringLiteral("Failed to connect to bus"))) << status.toStdString();
    m_panel->onStartService();
    ASSERT_TRUE(requestEnded());
    // A start meets the same obstacle and must give the same words, with no offer to run elevated,
    // as this is not a denial.
    EXPECT_EQ(m_label->text(), status);
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(ServicePanelTest, StartAndStopAskOnlyFromTheRightStates)
{
    struct Case
    {
        const char* state;
        bool starts;
        bool stops;
    };
    // A service on its way up counts as running and one on its way down as stopped. So
    // "activating" allows only a stop, and "deactivating" only a start.
    const Case cases[] = {
        {"loaded active running", false, true},
        {"loaded activating start", false, true},
        {"loaded deactivating stop-sigterm", true, false},
        {"loaded inactive dead", true, false},
        {"loaded failed failed", true, false},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.state);
        m_fakes.states({testCase.state});
        // The log grows with each run; cleared here and again before the stop, it holds just the
        // one request under test.
        m_fakes.clearCalls();
        m_panel->onStartService();
        ASSERT_TRUE(requestEnded());
        EXPECT_EQ(m_fakes.controlCalls(),
                  testCase.starts ? QStringList{"start --no-block Zor-Ferrow.service"} : QStringList{});
        m_fakes.clearCalls();
        // The fake still reports the round's single state, so the stop is judged from the same
        // state as the start before it.
        m_panel->onStopService();
        ASSERT_TRUE(requestEnded());
        EXPECT_EQ(m_fakes.controlCalls(),
                  testCase.stops ? QStringList{"stop --no-block Zor-Ferrow.service"} : QStringList{});
    }
    // After a start the label shows the state read then.
    m_fakes.states({"loaded inactive dead", "loaded activating start"});
    m_panel->onStartService();
    ASSERT_TRUE(requestEnded());
    EXPECT_EQ(m_label->text(), QStringLiteral("Service status: starting"));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(ServicePanelTest, ANotInstalledServiceShowsTheMessageWithoutAsking)
{
    // "inactive dead" alone would allow a start, as in the test above; "not-found" has to win over
    // it.
    m_fakes.states({"not-found inactive dead"});
    m_panel->onStartService();
    ASSERT_TRUE(requestEnded());
    EXPECT_EQ(m_label->text(), QStringLiteral("Service status: Unit Zor-Ferrow.service could not be found."));
    // Without this the message left by the start would satisfy the check of the stop.
    m_label->setText(QStringLiteral("before"));
    m_panel->onStopService();
    ASSERT_TRUE(requestEnded());
    EXPECT_EQ(m_label->text(), QStringLiteral("Service status: Unit Zor-Ferrow.service could not be found."));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
    EXPECT_TRUE(m_fakes.controlCalls().isEmpty());
}

TEST_F(ServicePanelTest, AnotherFailureShowsSystemctlsMessageWithoutAsking)
{
    m_fakes.states({"loaded inactive dead"});
    // A failure with exit code 1 is shown as it is; administrator rights are offered only for a
    // denial.
    m_fakes.control(1, "Job for Zor-Ferrow.service failed.\n");
    m_panel->onStartService();
    ASSERT_TRUE(requestEnded());
    EXPECT_TRUE(
        m_label->text().startsWith(QStringLiteral("Service status: Job for Zor-Ferrow.service failed.")))
        << m_label->text().toStdString();
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

TEST_F(ServicePanelTest, ADenialAsksAndNoEndsIt)
{
    m_fakes.states({"loaded inactive dead"});
    m_fakes.control(4, "Failed to start Zor-Ferrow.service: Access denied\n");
    // The box is answered from here while the request ends, so the answer has to be ready before
    // the start.
    MessageBoxSeam::setNextAnswer(QMessageBox::No);
    m_panel->onStartService();
    ASSERT_TRUE(requestEnded());
    EXPECT_TRUE(m_label->text().contains(QStringLiteral("Access denied"))) << m_label->text().toStdString();
    ASSERT_EQ(MessageBoxSeam::boxes().size(), 1);
    const MessageBoxSeam::Shown& box = MessageBoxSeam::boxes().front();
    EXPECT_EQ(box.icon, QMessageBox::Question);
    EXPECT_EQ(box.title, QStringLiteral("Zor Ferrow Configuration"));
    // The empty line comes from the text's %1, which the panel fills with two line breaks.
    EXPECT_EQ(box.text, QStringLiteral("This needs administrator rights.\n\nRun it as an administrator?"));
    EXPECT_EQ(box.buttons, QMessageBox::Yes | QMessageBox::No);
    // Gives a pkexec run started by mistake time to reach the log; checked at once, the empty log
    // would prove little.
    QTest::qWait(50);
    EXPECT_TRUE(m_fakes.pkexecCalls().isEmpty());
    EXPECT_FALSE(m_panel->elevatedAction().running());
}

TEST_F(ServicePanelTest, YesRunsOnlyThatRequestElevatedAndRefreshes)
{
    struct Case
    {
        const char* name;
        const char* state;
        bool start;
        const char* argument;
    };
    // Each state is one from which its request is really sent, so that the denial can happen at
    // all.
    const Case cases[] = {{"start", "loaded inactive dead", true, "start"},
                          {"stop", "loaded active running", false, "stop"}};
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        m_fakes.clearCalls();
        // Holds for start and stop alike, so both rounds go through the question.
        m_fakes.control(4, "Interactive authentication required.\n");
        // The state before, then the state after the elevated request.
        m_fakes.states(
            {testCase.state, testCase.start ? "loaded activating start" : "loaded deactivating stop"});
        // New in each round, so its count starts at zero and the signal of the round before is not
        // taken for this one.
        QSignalSpy finished(&m_panel->elevatedAction(), &ElevatedServiceAction::finished);
        MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
        testCase.start ? m_panel->onStartService() : m_panel->onStopService();
        // This wait ends the refused request, the next one the elevated run, and the third the
        // reading that follows it. Leaving out the last could find the denial still in the label.
        ASSERT_TRUE(requestEnded());
        ASSERT_TRUE(waitElevated(finished));
        // The state is read again once the elevated request has ended.
        ASSERT_TRUE(requestEnded());
        // The whole command line is compared: the same systemctl, the one verb asked for and the
        // one unit, run a single time.
        EXPECT_EQ(m_fakes.pkexecCalls(), QStringList{ServiceFakes::systemctl() + QLatin1Char(' ') +
                                                     QLatin1String(testCase.argument) +
                                                     QStringLiteral(" --no-block Zor-Ferrow.service")});
        EXPECT_EQ(m_label->text(), testCase.start ? QStringLiteral("Service status: starting")
                                                  : QStringLiteral("Service status: stopping"));
    }
}

TEST_F(ServicePanelTest, ARefusedElevationShowsTheFailureBox)
{
    // pkexec itself ends with 126 when its dialog is dismissed and with 127 when the rights are
    // not granted; both must give the same box.
    for (int exitCode : {126, 127})
    {
        SCOPED_TRACE(exitCode);
        // Boxes add up over the rounds, and the count of two below is exact.
        MessageBoxSeam::reset();
        m_fakes.states({"loaded inactive dead"});
        m_fakes.control(4, "Access denied\n");
        m_fakes.pkexecFails(exitCode, "Error executing command as another user: Not authorized\n");
        QSignalSpy finished(&m_panel->elevatedAction(), &ElevatedServiceAction::finished);
        MessageBoxSeam::setNextAnswer(QMessageBox::Yes);
        m_panel->onStartService();
        ASSERT_TRUE(requestEnded());
        ASSERT_TRUE(waitElevated(finished));
        // First the question, then the warning, which is therefore the last one.
        ASSERT_EQ(MessageBoxSeam::boxes().size(), 2);
        const MessageBoxSeam::Shown& box = MessageBoxSeam::boxes().back();
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        // %1 becomes the empty line and %2 pkexec's own message, without the line break at its
        // end.
        EXPECT_EQ(box.text,
                  QStringLiteral("It could not run as an administrator.\n\nError executing command as "
                                 "another user: Not authorized"));
    }
}

} // namespace
