#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace Zor::Vyr
{

// Runs one service request with administrator rights: `pkexec SYSTEMCTL start|stop --no-block
// UNIT`, polkit asking for an administrator's password. Only that request runs elevated; the
// program itself never runs as root. The run does not block the caller: `finished` reports it.
class ElevatedServiceAction : public QObject
{
    Q_OBJECT

public:
    // How the elevated run ended.
    struct Outcome
    {
        bool ok = false;
        // The elevation itself failed: pkexec refused (126), found no authorization (127),
        // could not be started or met the time limit.
        bool notElevated = false;
        int exitCode = -1;
        // pkexec's or systemctl's message when it failed.
        QString message;
    };

    // The time the user has to answer polkit's password prompt.
    static constexpr int s_nRunLimitMs = 300000;

    explicit ElevatedServiceAction(QObject* parent = nullptr);
    ~ElevatedServiceAction() override;

    // Starts `pkexec In_Program In_Arguments`; false when a run is still going.
    bool run(const QString& In_Program, const QStringList& In_Arguments, int In_nLimitMs = s_nRunLimitMs);
    // True while a run is going.
    bool running() const;
    // pkexec, or in testing builds the program that ZOR_PKEXEC names.
    static QString program();

signals:
    void finished(const Zor::Vyr::ElevatedServiceAction::Outcome& outcome);

private:
    void onFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void onError(QProcess::ProcessError error);

    QProcess* m_process = nullptr;
    QTimer m_limit;
    bool m_timedOut = false;
};

} // namespace Zor::Vyr

Q_DECLARE_METATYPE(Zor::Vyr::ElevatedServiceAction::Outcome)
