// The main window's start-up login and connection tests.

#include "window/FerrowConfigGUI.h"

namespace Zor::Vyr
{

void FerrowConfigGUI::startUpLogin() {}

void FerrowConfigGUI::onTestServerConnection() {}

void FerrowConfigGUI::onTestRServerConnection() {}

void FerrowConfigGUI::onTestOAuthConnection() {}

void FerrowConfigGUI::onOAuthGranted() {}

void FerrowConfigGUI::onConnectionStatusChanged(bool connectionStatus_)
{
    Q_UNUSED(connectionStatus_);
}

void FerrowConfigGUI::onRSLoggedIn(bool loggedIn)
{
    Q_UNUSED(loggedIn);
}

} // namespace Zor::Vyr
