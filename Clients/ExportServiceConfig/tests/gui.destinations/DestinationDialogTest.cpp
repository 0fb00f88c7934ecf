// The share and Azure dialogs' live tests against a real Samba server and Azurite, each started
// once per program. The dialogs are driven as a user would, their boxes answered by the seam.

#include "AzuritePeer.h"
#include "LanguageFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "SambaPeer.h"
#include "SilentShareLogin.h"
#include "WaitLimit.h"

#include "config/DataFolder.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/DestinationTestSettings.h"
#include "dialogs/NetworkShareDialog.h"
#include "widgets/Dialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

namespace
{

// Expected texts in the tests come from labelText too, so the table must be set before a dialog is
// built or a text is compared. A failed ASSERT here returns from this helper alone: the failure is
// recorded, but the calling test runs on.
void useShippedTexts()
{
    ZorTest::LanguageFixture::installShipped();
    const auto table =
        readLanguageFile(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml")));
    ASSERT_TRUE(table.has_value());
    setLanguageTable(*table);
    setCurrentLanguage(QStringLiteral("en_US"));
}

// Called with no reason, it gives the opening that tests compare with startsWith. That works as
// long as the message ends at its placeholder: any words after the reason would make the
// comparison fail.
QString failureText(const QString& reason)
{
    return labelText("messageFRWConfigurationConnectionFailed").arg(reason);
}

// The counterpart of failureText for input turned down before any connection. Telling the two
// apart is how the tests know whether a server was contacted at all.
QString notTriedText(const QString& reason)
{
    return labelText("messageFRWConfigurationConnectionNotTried").arg(reason);
}

// What one press of Connect did: the boxes it showed and whether the dialog is still open.
struct Outcome
{
    // Holds just the boxes of this press, without those that earlier presses left in the seam.
    QList<MessageBoxSeam::Shown> boxes;
    bool stillOpen = false;
    // Starts at -1, which is neither QDialog::Rejected (0) nor QDialog::Accepted (1), so an
    // outcome that never got a result cannot pass for either.
    int result = -1;
};

// Runs the dialog modally, fills it, presses Connect once, waits for the test that runs beside
// the dialog, and cancels the dialog when it stayed open.
template <class D>
Outcome pressConnect(D& dialog, const std::function<void(D*)>& fill)
{
    Outcome outcome;
    // The seam's list can already hold boxes from earlier presses in the same test. With two
    // there, before is 2 and mid(2) below keeps just what this press adds.
    const int before = int(MessageBoxSeam::boxes().size());
    // Registered before exec(), because exec() blocks until the dialog closes and the steps have
    // to run inside its event loop. The references captured here stay valid, as exec() is called
    // from this same frame.
    ModalDriver::whenShown<D>(
        [&outcome, &fill, before](D* shown)
        {
            fill(shown);
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
            // qWaitFor keeps handling events, so the result of the test and its message box can
            // arrive while this waits, for up to four minutes. Reading the boxes earlier would
            // miss the report.
            EXPECT_TRUE(QTest::qWaitFor([shown] { return !shown->isTesting(); }, 240000));
            outcome.boxes = MessageBoxSeam::boxes().mid(before);
            // An accepted dialog has hidden itself by now. One that is still visible has to be
            // cancelled, or exec() would not return; its result is then Rejected.
            outcome.stillOpen = shown->isVisible();
            if (outcome.stillOpen)
                QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
        },
        300000);
    outcome.result = dialog.exec();
    return outcome;
}

// One Samba server serves the whole suite, while each test gets a new dialog from SetUp. Files
// left in a share by one test would therefore be seen by the next.
class ShareDialogTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_samba = new ZorTest::SambaPeer();
        QString error;
        // The error is kept rather than reported here, so that SetUp can fail each test of the
        // suite with the actual reason.
        if (!s_samba->start(&error))
            s_startError = error;
    }
    static void TearDownTestSuite()
    {
        delete s_samba;
        s_samba = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test touches the
        // dialog pointer while it is still null.
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        useShippedTexts();
        dialog = std::make_unique<NetworkShareDialog>(nullptr, labelText("labelFRWConfigurationExportShare"),
                                                      QString());
        // The peer has its own port, so a dialog must be told it before Connect is pressed. Tests
        // that build another dialog repeat this call.
        dialog->setSharePort(s_samba->port());
    }
    // Server, share and user are typed, and typing adds to what a field already holds: a second
    // call on the same dialog would turn "export" into "exportexport". Make a new dialog before
    // calling it again. The password is set whole and replaces the old one.
    Outcome connect(const QString& server, const QString& share, const QString& user, const QString& password)
    {
        return pressConnect<NetworkShareDialog>(*dialog,
                                                [&](NetworkShareDialog* shown)
                                                {
                                                    QTest::keyClicks(shown->server, server);
                                                    QTest::keyClicks(shown->share, share);
                                                    QTest::keyClicks(shown->username, user);
                                                    shown->password->setText(password);
                                                });
    }
    // Asks the server through smbclient, independently of the dialog's own code. When the query
    // fails, the expectation fails with the client's error and the output is returned as it
    // stands.
    QByteArray listing(const QString& share)
    {
        QByteArray out;
        QString error;
        EXPECT_TRUE(s_samba->smbclient(share, "ls", &out, &error)) << error.toStdString();
        return out;
    }

    static ZorTest::SambaPeer* s_samba;
    // Empty means that the server started; SetUp relies on this.
    static QString s_startError;
    std::unique_ptr<NetworkShareDialog> dialog;
};

ZorTest::SambaPeer* ShareDialogTest::s_samba = nullptr;
QString ShareDialogTest::s_startError;

TEST_F(ShareDialogTest, WritableShareIsAcceptedAndTheProbeFileIsGone)
{
    EXPECT_EQ(dialog->password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog->findChild<QPushButton*>("OkButton")->text(),
              labelText("buttonFRWConfigurationConnect"));
    const Outcome outcome = connect("127.0.0.1", "export\\", s_samba->user(), s_samba->password());
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    // An ASSERT, because first() below must not be called on an empty list.
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
    EXPECT_EQ(outcome.boxes.first().title, labelText("labelFRWConfigurationApplicationName"));
    EXPECT_EQ(dialog->sharePath(), "\\\\127.0.0.1\\export") << "a trailing backslash gives the same path";
    // Looks for leftovers twice: by name through the server, then in the exported folder on disk,
    // where hidden files count as well and no file of any name may remain.
    const QByteArray files = listing("export");
    EXPECT_FALSE(files.contains("zor")) << files.constData();
    EXPECT_TRUE(QDir(s_samba->exportFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ShareDialogTest, RefusedLoginsAndReadOnlySharesKeepTheDialogOpen)
{
    const struct
    {
        const char* what;
        const char* share;
        QString user;
        QString password;
    } cases[] = {
        {"read-only share", "readonly", s_samba->user(), s_samba->password()},
        {"wrong password", "export", s_samba->user(), "wrong password"},
        {"empty user", "export", QString(), s_samba->password()},
    };
    for (const auto& c : cases)
    {
        // Replaces the dialog from SetUp or from the row before, since connect() types into the
        // fields and needs them empty.
        dialog = std::make_unique<NetworkShareDialog>(nullptr, QString(), QString());
        dialog->setSharePort(s_samba->port());
        const Outcome outcome = connect("127.0.0.1", c.share, c.user, c.password);
        EXPECT_TRUE(outcome.stillOpen) << c.what;
        EXPECT_EQ(outcome.result, QDialog::Rejected) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1) << c.what;
        const QString text = outcome.boxes.first().text;
        EXPECT_EQ(outcome.boxes.first().icon, QMessageBox::Warning) << c.what;
        // Compares the fixed opening alone, because the reason after it comes from the connection
        // attempt. The size check that follows makes sure some reason is there.
        EXPECT_TRUE(text.startsWith(failureText(QString()))) << c.what << ": " << text.toStdString();
        EXPECT_GT(text.size(), failureText(QString()).size()) << c.what << ": the reason is shown";
        EXPECT_FALSE(text.contains(s_samba->password())) << c.what;
        // Runs for all rows, so a reason that itself used the exact words "wrong password" would
        // fail here too, not just an echo of the typed one.
        EXPECT_FALSE(text.contains("wrong password")) << c.what;
    }
    // The refused write to the read-only share must leave no file on disk either, hidden ones
    // included.
    EXPECT_TRUE(QDir(s_samba->readonlyFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ShareDialogTest, BadPathsAreRefusedBeforeAnyConnection)
{
    // A closed port: a connection attempt would fail with its own reason.
    const auto system = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    // Builds the reason for an empty field from the field's own label, so a row states which field
    // must be named.
    const auto empty = [](const char* field)
    { return labelText("messageFRWConfigurationFieldEmpty").arg(labelText(field)); };
    // Rows with a dot-dot part, an inner backslash, a control character or a slash in the server
    // expect EINVAL's text, and 300 letters expect ENAMETOOLONG's. In "ex\x01port" the escape
    // stops before p, which is no hex digit, so the text is e, x, character 1, then port. A lone
    // backslash counts as an empty share, because a trailing one is dropped.
    const struct
    {
        QString server;
        QString share;
        QString reason;
    } cases[] = {
        {"127.0.0.1", "a/../b", system(EINVAL)},
        {"127.0.0.1", "..", system(EINVAL)},
        {"127.0.0.1", "a\\b", system(EINVAL)},
        {"127.0.0.1", QString("ex\x01port"), system(EINVAL)},
        {"x.example/", "export", system(EINVAL)},
        {"127.0.0.1", QString(300, 'a'), system(ENAMETOOLONG)},
        // An empty field is named.
        {"", "export", empty("labelFRWConfigurationServer")},
        {"127.0.0.1", "", empty("labelFRWConfigurationShare")},
        {"127.0.0.1", "\\", empty("labelFRWConfigurationShare")},
        {"", "", empty("labelFRWConfigurationServer")},
    };
    for (const auto& c : cases)
    {
        dialog = std::make_unique<NetworkShareDialog>(nullptr, QString(), QString());
        dialog->setSharePort(1);
        // The fields are set directly and not typed as connect() does, so the control character in
        // one row does not have to pass through key events.
        const Outcome outcome = pressConnect<NetworkShareDialog>(*dialog,
                                                                 [&](NetworkShareDialog* shown)
                                                                 {
                                                                     shown->server->setText(c.server);
                                                                     shown->share->setText(c.share);
                                                                     shown->username->setText("user");
                                                                     shown->password->setText("pw");
                                                                 });
        EXPECT_TRUE(outcome.stillOpen);
        ASSERT_EQ(outcome.boxes.size(), 1);
        // The whole text is compared, not just its opening: the not-tried wording together with
        // the exact reason shows that the check stopped the input before the connection.
        // Converting to std::string makes a mismatch readable in the output.
        EXPECT_EQ(outcome.boxes.first().text.toStdString(), notTriedText(c.reason).toStdString())
            << c.share.toStdString();
        EXPECT_EQ(outcome.boxes.first().icon, QMessageBox::Warning);
        // A refused path must not be left behind as the dialog's result.
        EXPECT_TRUE(dialog->sharePath().isEmpty());
    }
}

// Built like the share fixture: one Azurite for the suite, a new dialog for each test. Containers
// created by one test stay visible to the others.
class AzureDialogTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_azurite = new ZorTest::AzuritePeer();
        QString error;
        if (!s_azurite->start(&error))
            s_startError = error;
    }
    static void TearDownTestSuite()
    {
        delete s_azurite;
        s_azurite = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        useShippedTexts();
        newDialog();
    }
    // Separate from SetUp because tests connect more than once and connect() needs empty fields
    // each time. The endpoint and the CA file belong to the dialog object, so they are set again
    // on each new one, before Connect.
    void newDialog()
    {
        dialog = std::make_unique<AzureStorageDialog>(nullptr, labelText("labelFRWConfigurationExportAzure"),
                                                      QString());
        dialog->setBlobEndpoint(s_azurite->blobEndpoint());
        dialog->setCaFile(s_azurite->caFile());
    }
    Outcome connect(const QString& account, const QString& key, const QString& container)
    {
        return pressConnect<AzureStorageDialog>(*dialog,
                                                [&](AzureStorageDialog* shown)
                                                {
                                                    QTest::keyClicks(shown->accountName, account);
                                                    shown->accountKey->setText(key);
                                                    QTest::keyClicks(shown->container, container);
                                                });
    }
    // Asks the peer rather than the dialog. If the query fails, the expectation is recorded as
    // failed and the answer is false unless the reply was filled in, so a false counts only when
    // that expectation held.
    bool containerExists(const QString& name)
    {
        QJsonObject info;
        QString error;
        EXPECT_TRUE(s_azurite->containerInfo(name, &info, &error)) << error.toStdString();
        return info.value("exists").toBool();
    }

    static ZorTest::AzuritePeer* s_azurite;
    static QString s_startError;
    std::unique_ptr<AzureStorageDialog> dialog;
};

ZorTest::AzuritePeer* AzureDialogTest::s_azurite = nullptr;
QString AzureDialogTest::s_startError;

TEST_F(AzureDialogTest, MissingContainerIsCreatedAndAnExistingOneAccepted)
{
    EXPECT_EQ(dialog->accountKey->echoMode(), QLineEdit::Password);
    // The first half needs the container to be missing. Since the suite shares one Azurite,
    // another test that created "calls" would break this precondition; the refused rows of the
    // next test name it but must not create it.
    ASSERT_FALSE(containerExists("calls"));
    Outcome outcome = connect(s_azurite->account(), s_azurite->key(), "calls");
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
    EXPECT_TRUE(containerExists("calls"));

    // Second round with the same input, now that the container exists: finding it already there
    // has to count as success, not as a conflict.
    newDialog();
    outcome = connect(s_azurite->account(), s_azurite->key(), "calls");
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
}

TEST_F(AzureDialogTest, WrongKeyAndBadNamesShowTheFailureBox)
{
    // Random bytes make a well-formed key that is not the account's: 64 bytes become 88 base64
    // characters. It passes the format check, so the request is really sent and the server is the
    // one to refuse it.
    QByteArray otherKey(64, '\0');
    for (char& c : otherKey)
        c = char(QRandomGenerator::global()->bounded(256));
    const struct
    {
        const char* what;
        QString account;
        QString key;
        QString container;
        const char* reasonPart;
        // False when the input is refused before any request.
        bool tried;
    } cases[] = {
        {"wrong key", s_azurite->account(), QString::fromLatin1(otherKey.toBase64()), "wrongkey", "403",
         true},
        {"empty container", s_azurite->account(), s_azurite->key(), "", "", false},
        {"invalid container", s_azurite->account(), s_azurite->key(), "Not_Valid", "", false},
        {"account with a host", "x.evil.example/", s_azurite->key(), "calls", "", false},
        {"short account", "ab", s_azurite->key(), "calls", "", false},
        {"malformed key", s_azurite->account(), "not base64 !", "calls", "", false},
    };
    for (const auto& c : cases)
    {
        newDialog();
        const Outcome outcome = connect(c.account, c.key, c.container);
        EXPECT_TRUE(outcome.stillOpen) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1) << c.what;
        const QString text = outcome.boxes.first().text;
        // The wrong key gets as far as the server, so its box opens with the failure text and
        // holds 403. Input such as "Not_Valid" or the two-letter account stops earlier and must
        // open with the not-tried text.
        const QString prefix = c.tried ? failureText(QString()) : notTriedText(QString());
        EXPECT_EQ(outcome.boxes.first().icon, QMessageBox::Warning) << c.what;
        EXPECT_TRUE(text.startsWith(prefix)) << c.what << ": " << text.toStdString();
        EXPECT_GT(text.size(), prefix.size()) << c.what;
        EXPECT_TRUE(text.contains(QLatin1String(c.reasonPart))) << c.what << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(s_azurite->key())) << c.what;
        // The second condition is there because contains() is true for an empty string, which
        // would fail a row without a key.
        EXPECT_FALSE(text.contains(c.key) && !c.key.isEmpty()) << c.what;
    }
    // A refused request must not have created its container; the peer is asked directly.
    EXPECT_FALSE(containerExists("wrongkey"));
}

// Connect against a server that takes the connection and never answers: the dialog keeps
// painting, shows the wait naming what it waits for, and Cancel ends the wait and the login or
// request itself (its connection closes) at once, with the dialog open and nothing reported.
TEST(DestinationWaitTest, ASilentServerLeavesTheDialogWorkingAndCancelEndsTheWait)
{
    useShippedTexts();
    ZorTest::SilentServer silent;
    // make hands over a raw pointer that the loop puts into a unique_ptr. testing casts down
    // without a check, so it may be given just the dialog that make of the same row built.
    struct Row
    {
        const char* what;
        std::function<Dialog*()> make;
        // What the wait names.
        QString waitsFor;
        std::function<bool(Dialog*)> testing;
    };
    // The lambdas hold silent by reference, so it is declared before the rows and outlives them.
    // The Azure key is 64 bytes in base64, since a malformed one would be refused before any
    // request and the server would never be reached.
    const Row rows[] = {
        {"share",
         [&silent]
         {
             auto* dialog = new NetworkShareDialog(nullptr, QString(), QString());
             ZorTest::aimAtSilentServer(*dialog, silent);
             return dialog;
         },
         "\\\\127.0.0.1\\export", [](Dialog* d) { return static_cast<NetworkShareDialog*>(d)->isTesting(); }},
        {"azure",
         [&silent]
         {
             auto* dialog = new AzureStorageDialog(nullptr, QString(), QString());
             dialog->setBlobEndpoint(QStringLiteral("https://127.0.0.1:%1/account").arg(silent.port()));
             dialog->accountName->setText("account");
             dialog->accountKey->setText(QString::fromLatin1(QByteArray(64, 'k').toBase64()));
             dialog->container->setText("calls");
             return dialog;
         },
         "127.0.0.1", [](Dialog* d) { return static_cast<AzureStorageDialog*>(d)->isTesting(); }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        // Clears the boxes so that the final check for none speaks about this row alone.
        MessageBoxSeam::reset();
        std::unique_ptr<Dialog> dialog(row.make());
        // Shown with show(), not exec(), so the test keeps control and can look at the dialog
        // while the wait is up.
        dialog->show();
        ZorTest::Liveliness live(dialog.get());
        // Both rows share one server, whose count goes on from the row before. Comparing with this
        // start value shows that the present row made a connection.
        const int taken = silent.taken();
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(ModalDriver::child<QPushButton>(dialog.get(), "OkButton"), Qt::LeftButton);
        // mouseClick returns after the click has been handled, so the time covers the whole
        // handler. A Connect that waited for the silent server inside it would show up here.
        EXPECT_LT(clock.elapsed(), 5000) << "Connect returned at once";
        EXPECT_TRUE(row.testing(dialog.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.taken() > taken; }, 60000));
        // Requests a repaint, which can happen only if the event loop is running while the
        // connection hangs.
        dialog->update();
        // The checks below name what did not come.
        (void)QTest::qWaitFor([&live] { return live.ticks > 5 && live.paints > 0; }, 60000);
        EXPECT_GT(live.ticks, 5) << "the event loop ran while the server was silent";
        EXPECT_GT(live.paints, 0) << "the dialog repainted while the server was silent";
        auto* wait = dialog->findChild<QProgressDialog*>(QStringLiteral("ConnectionWait"));
        ASSERT_NE(wait, nullptr);
        EXPECT_TRUE(wait->isVisible());
        EXPECT_TRUE(wait->labelText().contains(row.waitsFor)) << wait->labelText().toStdString();
        // Restarted so that the limit below measures the cancelling alone, not the waiting before
        // it.
        clock.restart();
        ZorTest::pressCancel(wait);
        EXPECT_FALSE(row.testing(dialog.get()));
        EXPECT_LT(clock.elapsed(), 5000);
        // The dialog is free at once, but its connection may close a little later, so this polls
        // instead of checking one time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return silent.open() == 0; }, ZorTest::s_nWaitLimitMs))
            << "the cancelled test still holds its connection";
        // Gives a late result time to arrive. Without this pause, a box shown or a dialog closed
        // just after the cancel would go unnoticed by the two checks below.
        QTest::qWait(300);
        EXPECT_TRUE(dialog->isVisible()) << "Cancel ends the wait, not the dialog";
        EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty()) << "a cancelled test reports nothing";
    }
}

// Return pressed over and over in the share dialog: Connect, Connect again while its test runs,
// then Cancel in the wait, and so on. One login runs at a time: each press of Connect that starts
// a test makes one login, which reaches the server at once (queued behind no abandoned one) and is
// the only one there, and each Cancel ends its login.
TEST(DestinationWaitTest, ConnectPressedOverAndOverRunsOneShareLoginAtATime)
{
    useShippedTexts();
    ZorTest::SilentServer silent;
    MessageBoxSeam::reset();
    NetworkShareDialog dialog(nullptr, QString(), QString());
    ZorTest::aimAtSilentServer(dialog, silent);
    dialog.show();
    const int logins = 10;
    for (int i = 0; i < logins; ++i)
    {
        SCOPED_TRACE(i);
        // The first Return starts a test and the second arrives while it runs, where it must start
        // nothing. If it did start one, ten turns would give 20 logins and the exact count after
        // the loop would fail.
        QTest::keyClick(&dialog, Qt::Key_Return);
        QTest::keyClick(&dialog, Qt::Key_Return);
        // taken() counts over all turns: in the turn with i = 3 it must exceed 3, so the fourth
        // login has to have arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return silent.taken() > i; }, ZorTest::s_nWaitLimitMs))
            << "the login waits behind the abandoned ones";
        EXPECT_TRUE(QTest::qWaitFor([&] { return silent.open() == 1; }, ZorTest::s_nWaitLimitMs))
            << silent.open() << " logins at the server";
        QProgressDialog* wait = nullptr;
        // Wait windows of earlier turns may still be children of the dialog under the same name,
        // so the visible one is picked instead of the first found.
        for (auto* shown : dialog.findChildren<QProgressDialog*>(QStringLiteral("ConnectionWait")))
            if (shown->isVisible())
                wait = shown;
        ASSERT_NE(wait, nullptr);
        // Escape cancels a QProgressDialog just as its button does. The dialog must be free again
        // right after it, because the next turn presses Return at once.
        QTest::keyClick(wait, Qt::Key_Escape);
        EXPECT_FALSE(dialog.isTesting());
    }
    EXPECT_EQ(silent.taken(), logins);
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.open() == 0; }, ZorTest::s_nWaitLimitMs));
    EXPECT_TRUE(MessageBoxSeam::boxes().isEmpty());
}

// A server that never answers, and a port where none listens: the failure names the server and
// the port (which comes from the configuration file, not from the dialog), as the web-service
// test does.
TEST(ShareFailureTextTest, ATimeOutAndARefusalNameTheServerAndThePort)
{
    useShippedTexts();
    ZorTest::SilentServer silent;
    quint16 closedPort = 0;
    {
        // Listening without a port number lets the system pick a free one. The listener closes at
        // the end of this block, so the port is known but nothing answers there and a connection
        // is refused.
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // The no-answer text takes two values in order: the address with its port, then 2, the seconds
    // of the 2000 ms timeout set in the loop. Change both together. The refusal text takes the
    // address alone.
    const struct
    {
        const char* what;
        quint16 port;
        QString reason;
    } cases[] = {
        {"silent", quint16(silent.port()),
         labelText("messageFRWConfigurationCauseNoAnswer")
             .arg(QStringLiteral("127.0.0.1:%1").arg(silent.port()))
             .arg(2)},
        {"closed", closedPort,
         labelText("messageFRWConfigurationCauseRefused")
             .arg(QStringLiteral("127.0.0.1:%1").arg(closedPort))},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        MessageBoxSeam::reset();
        NetworkShareDialog dialog(nullptr, QString(), QString());
        dialog.setSharePort(c.port);
        // Without a short limit of its own, the silent row would last as long as the dialog's
        // normal timeout, and the text would name another number of seconds.
        dialog.setRequestTimeout(2000);
        const Outcome outcome = pressConnect<NetworkShareDialog>(dialog,
                                                                 [](NetworkShareDialog* shown)
                                                                 {
                                                                     shown->server->setText("127.0.0.1");
                                                                     shown->share->setText("export");
                                                                     shown->username->setText("user");
                                                                     shown->password->setText("pw");
                                                                 });
        EXPECT_TRUE(outcome.stillOpen);
        ASSERT_EQ(outcome.boxes.size(), 1);
        EXPECT_EQ(outcome.boxes.first().text.toStdString(), failureText(c.reason).toStdString());
    }
}

// Writes a configuration file into the data folder and reads it back through the settings class,
// then reads a path that does not exist. The missing file must give port 0 and no endpoint rather
// than an error.
TEST(DestinationTestSettingsTest, GlobalValuesOfTheConfigurationFile)
{
    const QString path = QDir(dataFolderPath()).absoluteFilePath("Config.xml");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Configuration>
  <Connection Server="s" SharePort="4455" AzureBlobEndpoint="https://127.0.0.1:10000/acct" TlsCaFile="/etc/ca.pem"/>
</Configuration>
)");
    // Closing writes out what QFile still buffers; read() opens the path on its own and could
    // otherwise find an incomplete file.
    file.close();
    const DestinationTestSettings settings = DestinationTestSettings::read(path);
    EXPECT_EQ(settings.sharePort, 4455);
    EXPECT_EQ(settings.azureBlobEndpoint, "https://127.0.0.1:10000/acct");
    EXPECT_EQ(settings.tlsCaFile, "/etc/ca.pem");
    const DestinationTestSettings missing = DestinationTestSettings::read(path + ".none");
    EXPECT_EQ(missing.sharePort, 0);
    EXPECT_TRUE(missing.azureBlobEndpoint.isEmpty());
}

} // namespace
