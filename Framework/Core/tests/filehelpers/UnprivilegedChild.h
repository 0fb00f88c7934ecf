#pragma once

#include <QString>
#include <QStringList>

namespace ZorTest
{

// Runs one file-helper case on the arguments and prints "result=<0|1>" and the captured log
// lines; the exit code is 0 when the case ran.
int runUnprivilegedChild(const char* name, int argc, char** argv);

// What a child printed and how it ended.
struct ChildOutput
{
    bool ran = false;
    bool result = false;
    QString output;
};

// Runs the case in a child process without root's rights: as the user nobody when this process
// is root, as this process's user otherwise (see UnprivilegedLaunch.h). A child that cannot run,
// or runs with root's rights, gives ran == false and the reason in output.
ChildOutput runUnprivileged(const QString& name, const QStringList& arguments);

} // namespace ZorTest
