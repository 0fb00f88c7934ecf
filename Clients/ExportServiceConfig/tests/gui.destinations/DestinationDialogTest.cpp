// The share and Azure dialogs' live tests against a real Samba server and Azurite, each started
// once per program. The dialogs are driven as a user would, their boxes answered by the seam.

#include "AzuritePeer.h"
#include "LanguageFixture.h"
#include "MessageBoxSeam.h"
#include "ModalDriver.h"
#include "SambaPeer.h"

#include "config/DataFolder.h"
#include "dialogs/AzureStorageDialog.h"
#include "dialogs/DestinationTestSettings.h"
#include "dialogs/NetworkShareDialog.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace Zor::Vyr;
using ZorTest::MessageBoxSeam;
using ZorTest::ModalDriver;

namespace
{

void useShippedTexts()
{
    ZorTest::LanguageFixture::installShipped();
    const auto table =
        readLanguageFile(QDir(dataFolderPath()).absoluteFilePath(QStringLiteral("Languages.xml")));
    ASSERT_TRUE(table.has_value());
    setLanguageTable(*table);
    setCurrentLanguage(QStringLiteral("en_US"));
}

QString failureText(const QString& reason)
{
    return labelText("messageFRWConfigurationConnectionFailed").arg(reason);
}

// What one press of Connect did: the boxes it showed and whether the dialog is still open.
struct Outcome
{
    QList<MessageBoxSeam::Shown> boxes;
    bool stillOpen = false;
    int result = -1;
};

// Runs the dialog modally, fills it, presses Connect once and cancels when it stayed open.
template <class D>
Outcome pressConnect(D& dialog, const std::function<void(D*)>& fill)
{
    Outcome outcome;
    const int before = int(MessageBoxSeam::boxes().size());
    ModalDriver::whenShown<D>(
        [&outcome, &fill, before](D* shown)
        {
            fill(shown);
            QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "OkButton"), Qt::LeftButton);
            outcome.boxes = MessageBoxSeam::boxes().mid(before);
            outcome.stillOpen = shown->isVisible();
            if (outcome.stillOpen)
                QTest::mouseClick(ModalDriver::child<QPushButton>(shown, "CancelButton"), Qt::LeftButton);
        },
        300000);
    outcome.result = dialog.exec();
    return outcome;
}

class ShareDialogTest : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_samba = new ZorTest::SambaPeer();
        QString error;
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
        ASSERT_TRUE(s_startError.isEmpty()) << s_startError.toStdString();
        useShippedTexts();
        dialog = std::make_unique<NetworkShareDialog>(nullptr, labelText("labelFRWConfigurationExportShare"),
                                                      QString());
        dialog->setSharePort(s_samba->port());
    }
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
    QByteArray listing(const QString& share)
    {
        QByteArray out;
        QString error;
        EXPECT_TRUE(s_samba->smbclient(share, "ls", &out, &error)) << error.toStdString();
        return out;
    }

    static ZorTest::SambaPeer* s_samba;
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
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
    EXPECT_EQ(outcome.boxes.first().title, labelText("labelFRWConfigurationApplicationName"));
    EXPECT_EQ(dialog->sharePath(), "\\\\127.0.0.1\\export") << "a trailing backslash gives the same path";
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
        dialog = std::make_unique<NetworkShareDialog>(nullptr, QString(), QString());
        dialog->setSharePort(s_samba->port());
        const Outcome outcome = connect("127.0.0.1", c.share, c.user, c.password);
        EXPECT_TRUE(outcome.stillOpen) << c.what;
        EXPECT_EQ(outcome.result, QDialog::Rejected) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1) << c.what;
        const QString text = outcome.boxes.first().text;
        EXPECT_TRUE(text.startsWith(failureText(QString()))) << c.what << ": " << text.toStdString();
        EXPECT_GT(text.size(), failureText(QString()).size()) << c.what << ": the reason is shown";
        EXPECT_FALSE(text.contains(s_samba->password())) << c.what;
        EXPECT_FALSE(text.contains("wrong password")) << c.what;
    }
    EXPECT_TRUE(QDir(s_samba->readonlyFolder()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

TEST_F(ShareDialogTest, BadPathsAreRefusedBeforeAnyConnection)
{
    // A closed port: a connection attempt would fail with its own reason.
    const struct
    {
        QString server;
        QString share;
        int error;
    } cases[] = {
        {"127.0.0.1", "a/../b", EINVAL},
        {"127.0.0.1", "..", EINVAL},
        {"127.0.0.1", "a\\b", EINVAL},
        {"127.0.0.1", QString("ex\x01port"), EINVAL},
        {"x.example/", "export", EINVAL},
        {"", "export", EINVAL},
        {"127.0.0.1", QString(300, 'a'), ENAMETOOLONG},
    };
    for (const auto& c : cases)
    {
        dialog = std::make_unique<NetworkShareDialog>(nullptr, QString(), QString());
        dialog->setSharePort(1);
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
        EXPECT_EQ(outcome.boxes.first().text, failureText(QString::fromLocal8Bit(std::strerror(c.error))))
            << c.share.toStdString();
        EXPECT_TRUE(dialog->sharePath().isEmpty());
    }
}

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
    ASSERT_FALSE(containerExists("calls"));
    Outcome outcome = connect(s_azurite->account(), s_azurite->key(), "calls");
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
    EXPECT_TRUE(containerExists("calls"));

    newDialog();
    outcome = connect(s_azurite->account(), s_azurite->key(), "calls");
    EXPECT_EQ(outcome.result, QDialog::Accepted);
    ASSERT_EQ(outcome.boxes.size(), 1);
    EXPECT_EQ(outcome.boxes.first().text, labelText("messageFRWConfigurationConnectionSucceeded"));
}

TEST_F(AzureDialogTest, WrongKeyAndBadNamesShowTheFailureBox)
{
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
    } cases[] = {
        {"wrong key", s_azurite->account(), QString::fromLatin1(otherKey.toBase64()), "wrongkey", "403"},
        {"empty container", s_azurite->account(), s_azurite->key(), "", ""},
        {"invalid container", s_azurite->account(), s_azurite->key(), "Not_Valid", ""},
        {"account with a host", "x.evil.example/", s_azurite->key(), "calls", ""},
        {"short account", "ab", s_azurite->key(), "calls", ""},
        {"malformed key", s_azurite->account(), "not base64 !", "calls", ""},
    };
    for (const auto& c : cases)
    {
        newDialog();
        const Outcome outcome = connect(c.account, c.key, c.container);
        EXPECT_TRUE(outcome.stillOpen) << c.what;
        ASSERT_EQ(outcome.boxes.size(), 1) << c.what;
        const QString text = outcome.boxes.first().text;
        EXPECT_TRUE(text.startsWith(failureText(QString()))) << c.what << ": " << text.toStdString();
        EXPECT_GT(text.size(), failureText(QString()).size()) << c.what;
        EXPECT_TRUE(text.contains(QLatin1String(c.reasonPart))) << c.what << ": " << text.toStdString();
        EXPECT_FALSE(text.contains(s_azurite->key())) << c.what;
        EXPECT_FALSE(text.contains(c.key) && !c.key.isEmpty()) << c.what;
    }
    EXPECT_FALSE(containerExists("wrongkey"));
}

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
