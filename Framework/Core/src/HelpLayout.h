#pragma once

#include <Zor/Vyr/Parameter.h>

#include <QList>
#include <QSharedPointer>
#include <QStringList>

namespace Zor::Vyr
{

// The line layout of the help output of the command line.
class HelpLayout
{
public:
    // Width of the name column of the help.
    static constexpr int s_nColumn = 20;

    // "Help:" and a block of lines for each parameter that has a description.
    static QStringList helpLines(const QList<QSharedPointer<Parameter>>& parameters);
};

} // namespace Zor::Vyr
