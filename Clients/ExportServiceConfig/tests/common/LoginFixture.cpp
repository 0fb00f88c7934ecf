#include "LoginFixture.h"

#include "ModalDriver.h"

#include "connect/LoginDialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ZorTest
{

const char* const LoginFixture::s_user = "fiona";
const char* const LoginFixture::s_password = "fake-login-pw";

namespace
{

struct Shared
{
    std::unique_ptr<FakeRecordingSystem> fake;
    QTemporaryDir folder;
    QString bundle;
    bool failed = false;
};

// Destroyed at exit, so that the fake stops and both temporary folders go.
Shared& shared()
{
    static Shared s_shared;
    return s_shared;
}

} // namespace

std::string LoginFixture::defaultScenario()
{
    return std::string("{\"credentials\":{\"username\":\"") + s_user + "\",\"password\":\"" + s_password +
           "\"}}";
}

FakeRecordingSystem* LoginFixture::recordingSystem()
{
    Shared& state = shared();
    if (state.fake)
        return state.fake.get();
    if (state.failed)
    {
        ADD_FAILURE() << "the fake recording system did not start";
        return nullptr;
    }
    auto fake = std::make_unique<FakeRecordingSystem>();
    std::string error;
    if (!fake->start(defaultScenario(), error))
    {
        state.failed = true;
        ADD_FAILURE() << "the fake recording system did not start: " << error;
        return nullptr;
    }
    // The system's authorities and the fake's, as the one file OpenSSL takes for the system's.
    QByteArray authorities;
    for (const char* file : {"/etc/ssl/certs/ca-certificates.crt", ""})
    {
        QFile in(*file ? QString::fromLatin1(file) : QString::fromStdString(fake->caFile()));
        if (in.open(QIODevice::ReadOnly))
            authorities += in.readAll() + '\n';
    }
    state.bundle = state.folder.filePath(QStringLiteral("authorities.pem"));
    QFile out(state.bundle);
    if (!out.open(QIODevice::WriteOnly) || out.write(authorities) != authorities.size())
        ADD_FAILURE() << "cannot write " << state.bundle.toStdString();
    out.close();
    qputenv("SSL_CERT_FILE", QFile::encodeName(state.bundle));
    state.fake = std::move(fake);
    return state.fake.get();
}

QString LoginFixture::trustedAuthoritiesFile()
{
    recordingSystem();
    return shared().bundle;
}

void LoginFixture::fillLogin(Zor::Vyr::LoginDialog* dialog)
{
    FakeRecordingSystem* fake = recordingSystem();
    if (!fake)
        return;
    // A plain login to the fake, directly, whatever the configuration named.
    dialog->server()->setText(QStringLiteral("localhost"));
    dialog->port()->setText(QString::number(fake->port()));
    dialog->username()->setText(QLatin1String(s_user));
    dialog->password()->setText(QLatin1String(s_password));
    for (QLineEdit* proxy :
         {dialog->proxyServer(), dialog->proxyPort(), dialog->proxyUsername(), dialog->proxyPassword()})
        proxy->clear();
    dialog->useOAuth()->setChecked(false);
}

void LoginFixture::pressConnect(Zor::Vyr::LoginDialog* dialog)
{
    QPointer<Zor::Vyr::LoginDialog> guard(dialog);
    if (auto* button = ModalDriver::child<QPushButton>(dialog, QStringLiteral("OkButton")))
        button->click();
    // The test runs beside the dialog: as a user would, wait for its answer.
    if (!QTest::qWaitFor([&guard] { return !guard || !guard->isWaiting(); }, s_nWaitLimitMs))
        ADD_FAILURE() << "the login test did not end";
}

void LoginFixture::pressCancel(Zor::Vyr::LoginDialog* dialog)
{
    if (auto* button = ModalDriver::child<QPushButton>(dialog, QStringLiteral("CancelButton")))
        button->click();
}

void LoginFixture::loginWhenAsked(std::function<void(Zor::Vyr::LoginDialog*)> before)
{
    // Started here, before the window exists: its login needs the fake at once.
    recordingSystem();
    ModalDriver::whenShown<Zor::Vyr::LoginDialog>(
        [before = std::move(before)](Zor::Vyr::LoginDialog* dialog)
        {
            if (before)
                before(dialog);
            fillLogin(dialog);
            pressConnect(dialog);
            // A refused login leaves the dialog open: the test fails instead of waiting.
            if (dialog->isVisible() && dialog->result() != QDialog::Accepted)
            {
                ADD_FAILURE() << "the login to the fake recording system failed";
                dialog->reject();
            }
        });
}

} // namespace ZorTest
