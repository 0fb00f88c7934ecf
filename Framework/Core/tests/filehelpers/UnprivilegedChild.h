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

// Runs the case in a child process as the user nobody (through setpriv when this process is
// root, directly otherwise).
ChildOutput runAsNobody(const QString& name, const QStringList& arguments);

// The user and group the child runs as.
constexpr unsigned s_nNobody = 65534;

} // namespace ZorTest
