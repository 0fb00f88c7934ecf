#pragma once

#include "SoapTestPeers.h"

#include <QString>

#include <functional>

namespace Zor::Vyr
{
class LoginDialog;
}

namespace ZorTest
{

// The fake recording system that every window of a test program logs in to: started on first
// use, once per program, with a certificate authority that the program's TLS clients trust (it
// is added to the system's through SSL_CERT_FILE).
class LoginFixture
{
public:
    // The user and password the fake accepts.
    static const char* const s_user;
    static const char* const s_password;

    // The scenario the fake starts with: it takes the login above.
    static std::string defaultScenario();
    // The running fake; fails the test (and returns null) when it cannot start.
    static FakeRecordingSystem* recordingSystem();
    // The file of trusted authorities the program sees as the system's (the system's and the fake's).
    static QString trustedAuthoritiesFile();
    // Answers the next login dialog as a user would: the fake's address, its user and password,
    // no proxy and no OAuth, then Connect. `before` runs first, with the dialog open.
    static void loginWhenAsked(std::function<void(Zor::Vyr::LoginDialog*)> before = {});
    // Fills the dialog for a plain login to the fake (no proxy, no OAuth).
    static void fillLogin(Zor::Vyr::LoginDialog* dialog);
    // Presses the dialog's Connect button and waits until its test has ended.
    static void pressConnect(Zor::Vyr::LoginDialog* dialog);
    // Presses its Cancel button.
    static void pressCancel(Zor::Vyr::LoginDialog* dialog);
};

} // namespace ZorTest
