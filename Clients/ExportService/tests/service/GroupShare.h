#pragma once

// A scratch machine laid out as the package lays it out for a group (the folders 2770 or 0750 of
// the group, the machine configuration 0640), and the service program copied where the group's
// accounts reach it. For tests that run as root and start the service under other accounts.

#include "ServiceTestSupport.h"
#include "UnprivilegedLaunch.h"

#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace ServiceTest
{

// Gives the path to root and the group, with the mode.
inline bool shareWithGroup(const QString& path, gid_t group, mode_t mode)
{
    const QByteArray native = QFile::encodeName(path);
    return ::chown(native.constData(), 0, group) == 0 && ::chmod(native.constData(), mode) == 0;
}

struct GroupShare
{
    std::string error; // why the machine cannot be shared; empty when it is
    QString stage;     // the folder of the copied program and libraries (LD_LIBRARY_PATH)
    QString selfCopy;  // this test program's copy there
    QString program;   // the service program's copy there
};

inline GroupShare shareMachine(const Machine& machine, gid_t group)
{
    GroupShare share;
    const ZorTest::UnprivilegedLaunch launch = ZorTest::unprivilegedLaunch({});
    if (!launch.error.empty())
    {
        share.error = launch.error;
        return share;
    }
    share.stage = QString::fromStdString(launch.folder);
    share.selfCopy = QString::fromStdString(launch.arguments.back());
    share.program = share.stage + QStringLiteral("/Zor.Ferrow");
    if (!QFileInfo::exists(share.program) &&
        (!QFile::copy(QStringLiteral(ZOR_FERROW_PROGRAM), share.program) ||
         ::chmod(QFile::encodeName(share.program).constData(), 0755) != 0))
    {
        share.error = "cannot copy the service program to " + share.program.toStdString();
        return share;
    }
    const std::string base = QFileInfo(machine.root()).absolutePath().toStdString();
    if (!ZorTest::reachableByOthers(base))
    {
        share.error = base + " cannot be reached by other accounts";
        return share;
    }
    const QString root = machine.root();
    const struct
    {
        QString path;
        mode_t mode;
    } layout[] = {
        {root, 0750},
        {root + QStringLiteral("/appdata"), 02770},
        {machine.dataFolder(), 02770},
        {machine.startFolder(), 02770},
        {root + QStringLiteral("/conf"), 0750},
        {root + QStringLiteral("/conf/zor.conf"), 0640},
    };
    for (const auto& item : layout)
        if (!shareWithGroup(item.path, group, item.mode))
        {
            share.error = "cannot give " + item.path.toStdString() + " to the group";
            return share;
        }
    return share;
}

} // namespace ServiceTest
