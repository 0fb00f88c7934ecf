#pragma once

// A share dialog whose test logs in to a server that never answers, so that the test waits until
// something cuts it short.

#include "SilentPeer.h"

#include "dialogs/NetworkShareDialog.h"

#include <QLineEdit>

namespace ZorTest
{

// The limit of each request of a login that nothing cuts short: far beyond the tests' waits, so a
// login left running would hold its connection (and a program that waits for it) this long.
constexpr int s_nSilentLoginTimeoutMs = 180000;

// Fills the dialog for a login as "user" to \\127.0.0.1\export on the silent server.
inline void aimAtSilentServer(Zor::Vyr::NetworkShareDialog& dialog, const SilentServer& silent)
{
    dialog.setSharePort(quint16(silent.port()));
    dialog.setRequestTimeout(s_nSilentLoginTimeoutMs);
    dialog.server->setText(QStringLiteral("127.0.0.1"));
    dialog.share->setText(QStringLiteral("export"));
    dialog.username->setText(QStringLiteral("user"));
    dialog.password->setText(QStringLiteral("pw"));
}

} // namespace ZorTest
