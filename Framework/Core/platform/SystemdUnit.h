#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Zor::Vyr
{

// The text of the systemd unit that stands in for a Windows service registration, filled into
// packaging/service.unit.in: the package installs the same template filled in by CMake. A line
// whose value is empty is left out.
class SystemdUnit
{
public:
    // Display text of the unit (the service description).
    QString description;
    // Absolute path of the program.
    QString program;
    // Arguments after the program ("-service").
    QStringList arguments;
    // Account the service runs as; empty for root.
    QString user;
    // Primary group of the service; empty for the account's own.
    QString group;
    // Service names this one needs (each becomes Requires= and After= of its unit).
    QStringList dependencies;
    // Restart after a failure, 60 s later (the Windows failure action).
    bool restartOnFailure = false;
    // Folder below /var/lib made for the service (StateDirectory=); empty for none.
    QString stateDirectory;
    // Folder below /run made for the service (RuntimeDirectory=); empty for none.
    QString runtimeDirectory;

    // The unit file name of a service name: characters other than letters, digits and
    // ":_.-" become "-", then ".service" ("Zor Ferrow" gives "Zor-Ferrow.service").
    static QString unitName(const QString& In_ServiceName);
    // True for a Linux account name (or a numeric uid) that User= accepts.
    static bool isValidUser(const QString& In_User);
    // The unit text; an empty array when a value cannot be written safely into a unit file
    // (a line break, a relative program path, a bad account or group name), with the reason in
    // Out_Error.
    QByteArray text(QString* Out_Error = nullptr) const;
};

} // namespace Zor::Vyr
