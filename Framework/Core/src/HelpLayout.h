#pragma once

#include <Zor/Vyr/Parameter.h>

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QStringList>

namespace Zor::Vyr
{

// The line layout of the help and version output of the command line.
class HelpLayout
{
public:
    // Width of the name column of the help.
    static constexpr int s_nColumn = 20;

    // "Help:" and a block of lines for each parameter that has a description.
    static QStringList helpLines(const QList<QSharedPointer<Parameter>>& parameters);
    // The version block: rules, the program's line and one line per library, names padded to
    // the longest name. Each entry is (name, version text).
    static QStringList versionLines(const QPair<QString, QString>& program,
                                    const QList<QPair<QString, QString>>& libraries);
};

} // namespace Zor::Vyr
