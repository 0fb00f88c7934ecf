/*
 * Asks for a server, a share and a login, and accepts them only after a test process has reported
 * success. onOK turns the fields into a checked UNC path, opens the wait and starts the process;
 * its finished signal leads to onTestFinished, which shows the failure or accepts the dialog. The
 * path under test stays in m_sharePath, so that a later failure text can name the server whatever
 * the fields hold by then.
 */
#include "dialogs/NetworkShareDialog.h"

#include "connect/WebServiceCall.h"
#include "connect/ZorWebService.h"
#include "dialogs/ShareTestProcess.h"
#include "widgets/MessageBox.h"
#include "widgets/MessageTexts.h"

#include <Zor/Vyr/LanguageTable.h>
#include <Zor/Vyr/ShareConnector.h>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <utility>

namespace Zor::Vyr
{

namespace
{
// withServerAndPort recognises a cause by this wording, so it finds one only in a reason that ends
// in exactly the same text.
QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

bool isHostName(const QString& text)
{
    // Labels of letters, digits and inner hyphens, joined by dots (NetBIOS names are such too).
    static const QRegularExpression pattern(
        QStringLiteral("^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                       "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    // The lookahead limits the whole name to 253 characters, and each label has 1 to 63 (1 + 61 +
    // 1). "nas-01.local" passes; "-nas" and "nas..local" do not.
    return pattern.match(text).hasMatch();
}

bool isShareName(const QString& text)
{
    if (text.isEmpty() || text == QLatin1String(".") || text == QLatin1String(".."))
        return false;
    // A separator would turn the name into a deeper path: "docs\sub" is refused, as
    // checkedSharePath wants exactly one component.
    for (const QChar c : text)
        if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c.category() == QChar::Other_Control)
            return false;
    return true;
}
} // namespace

NetworkShareDialog::NetworkShareDialog(QWidget* parent, const QString& title, const QString& settingsName)
    : Dialog(parent, title, settingsName)
{
    setObjectName(QStringLiteral("NetworkShareDialog"));
    const auto row = [this](int index, const char* key, const char* name, QLabel** label, QLineEdit** edit)
    {
        *label = new QLabel(labelText(QLatin1String(key)), this);
        *edit = new QLineEdit(this);
        (*edit)->setObjectName(QLatin1String(name));
        m_contentLayout->addWidget(*label, index, 0);
        m_contentLayout->addWidget(*edit, index, 1);
    };
    row(0, "labelFRWConfigurationServer", "ShareServer", &serverLabel, &server);
    row(1, "labelFRWConfigurationShare", "ShareName", &shareLabel, &share);
    row(2, "labelFRWConfigurationUsername", "ShareUsername", &usernameLabel, &username);
    row(3, "labelFRWConfigurationPassword", "SharePassword", &passwordLabel, &password);
    password->setEchoMode(QLineEdit::Password);
    m_buttonBox->button(QDialogButtonBox::Ok)
        ->setText(labelText(QStringLiteral("buttonFRWConfigurationConnect")));
    // One process object serves all tests of this dialog, so its signal is connected only once.
    m_test = new ShareTestProcess(this);
    connect(m_test, &ShareTestProcess::finished, this, &NetworkShareDialog::onTestFinished);
    connectButtons();
}

// Returns the UNC path, or an empty string with the cause in `reason`, which may be null. The
// checks run from the most specific message to the general one: empty field, unusable name,
// excessive length.
QString NetworkShareDialog::checkedSharePath(const QString& serverText, const QString& shareText,
                                             QString* reason)
{
    QString shareName = shareText;
    // "docs\" becomes "docs". A share made of separators alone ends up empty and is reported as an
    // empty field.
    while (shareName.endsWith(QLatin1Char('\\')) || shareName.endsWith(QLatin1Char('/')))
        shareName.chop(1);
    // An empty field is named: the system's "Invalid argument" would not say which.
    for (const auto& [text, fieldKey] : {std::pair{serverText, "labelFRWConfigurationServer"},
                                         std::pair{shareName, "labelFRWConfigurationShare"}})
    {
        // The server comes first in the list, so it is the one named when both fields are empty.
        if (!text.isEmpty())
            continue;
        if (reason)
            *reason = withArgument(labelText(QStringLiteral("messageFRWConfigurationFieldEmpty")),
                                   labelText(QLatin1String(fieldKey)));
        return QString();
    }
    // An IPv6 address holds colons, which isHostName refuses, so addresses are recognised
    // separately.
    const bool address = !QHostAddress(serverText).isNull();
    if ((!address && !isHostName(serverText)) || !isShareName(shareName))
    {
        if (reason)
            *reason = systemText(EINVAL);
        return QString();
    }
    // "nas" and "docs" give \\nas\docs. Both values go into one arg() call, so a "%2" typed in the
    // share name is not taken for a placeholder.
    const QString path = QStringLiteral("\\\\%1\\%2").arg(serverText, shareName);
    // A path of exactly MaxPathLength characters is refused too.
    if (path.size() >= MaxPathLength)
    {
        if (reason)
            *reason = systemText(ENAMETOOLONG);
        return QString();
    }
    return path;
}

bool NetworkShareDialog::isTesting() const
{
    return m_test->isRunning();
}

void NetworkShareDialog::onOK()
{
    if (isTesting())
        return;
    QString reason;
    const QString path = checkedSharePath(server->text(), share->text(), &reason);
    // An empty path is the only sign of a refusal; nothing has been started yet.
    if (path.isEmpty())
    {
        showRefusal(reason);
        return;
    }
    m_sharePath = path;

    ShareLogin login;
    // The path was just put together from a checked server and a single share name, so the result
    // of the split is not examined.
    ShareConnector::splitUncPath(path, &login.server, &login.share, nullptr);
    login.user = username->text();
    login.password = password->text();
    login.port = m_sharePort;
    login.timeoutMs = m_timeoutMs;
    // The random UUID gives each test its own file name, so it does not meet a file of the share
    // or of another test running at the same time.
    const QString probe =
        path + QStringLiteral("\\.zor-write-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // A server that never answers holds the login for its time-out: the test runs beside the
    // dialog, which keeps painting and offers Cancel meanwhile. It runs in a process of its own,
    // which Cancel ends with its login (see ShareTestProcess); one test runs at a time.
    openConnectionWait(m_wait, this, path, [this] { m_test->cancel(); });
    // Started after the wait is opened, so that even a test that ends at once finds the wait to
    // close.
    m_test->start(login, probe);
}

// Ends the test before the base class closes the dialog, so no result arrives for a dialog that is
// gone from the screen.
void NetworkShareDialog::done(int result)
{
    endTest();
    Dialog::done(result);
}

void NetworkShareDialog::endTest()
{
    m_test->cancel();
    endConnectionWait(m_wait, this);
}

void NetworkShareDialog::onTestFinished(bool passed, const QString& reason)
{
    // The wait goes first, because the message boxes below block until they are answered.
    endConnectionWait(m_wait, this);
    if (!passed)
    {
        showFailure(reason);
        return;
    }
    MessageBox::information(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                            labelText(QStringLiteral("messageFRWConfigurationConnectionSucceeded")));
    // The base class accepts the dialog; this class's own onOK would start the test again.
    Dialog::onOK();
}

void NetworkShareDialog::showFailure(const QString& reason)
{
    MessageBox::warning(
        this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
        labelText(QStringLiteral("messageFRWConfigurationConnectionFailed")).arg(withServerAndPort(reason)));
}

QString NetworkShareDialog::withServerAndPort(const QString& reason) const
{
    // The connector ends a failed connection with the system's text alone ("Connection timed
    // out"): the server and the port, which comes from the configuration file and is not shown
    // here, say where it went.
    Soap::FailureCause cause;
    QString systemPart;
    // Only the end is compared, because the reason may begin with other words, which are kept.
    if (reason.endsWith(systemText(ETIMEDOUT)))
    {
        systemPart = systemText(ETIMEDOUT);
        cause.kind = Soap::FailureCause::Kind::NoAnswer;
        // Rounded up to whole seconds: 1500 ms gives 2 and 10000 ms gives 10, so a limit below one
        // second is not shown as 0.
        cause.seconds = (m_timeoutMs + 999) / 1000;
    }
    else if (reason.endsWith(systemText(ECONNREFUSED)))
    {
        systemPart = systemText(ECONNREFUSED);
        cause.kind = Soap::FailureCause::Kind::Refused;
    }
    QString server;
    // A reason with neither ending, or a path that cannot be split, leaves the text as it came.
    if (systemPart.isEmpty() || !ShareConnector::splitUncPath(m_sharePath, &server, nullptr, nullptr))
        return reason;
    // The brackets keep the colons of an IPv6 address apart from the port: ::1 becomes [::1]:445.
    if (server.contains(QLatin1Char(':')))
        server = QLatin1Char('[') + server + QLatin1Char(']');
    // 445: the SMB port the connector takes when the configuration names none.
    const QString peer = QStringLiteral("%1:%2").arg(server).arg(m_sharePort ? m_sharePort : quint16(445));
    const QString text = causeText(cause, peer, false);
    // Swaps the system's words for the fuller text: "abc: Connection refused" keeps "abc: " and
    // gets the new ending. If there is no such text, the original reason stays whole.
    return text.isEmpty() ? reason : reason.chopped(systemPart.size()) + text;
}

void NetworkShareDialog::showRefusal(const QString& reason)
{
    MessageBox::warning(this, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                        labelText(QStringLiteral("messageFRWConfigurationConnectionNotTried")).arg(reason));
}

} // namespace Zor::Vyr
