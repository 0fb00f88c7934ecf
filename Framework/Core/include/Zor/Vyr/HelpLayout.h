#pragma once

#include <Zor/Vyr/CoreExport.h>
#include <Zor/Vyr/Parameter.h>

#include <QList>
#include <QSharedPointer>
#include <QStringList>

namespace Zor::Vyr
{

// The line layout of the help output of the command line (the service's and the configuration
// program's).
class ZOR_CORE_EXPORT HelpLayout
{
public:
    // Width of the name column of the help.
    static constexpr int s_nColumn = 20;
    // Width of a help line: a terminal's 80 columns.
    static constexpr int s_nWidth = 80;

    // The text broken at blanks into lines of at most s_nWidth characters, every line after the
    // first indented by the blanks (a word longer than a line stands alone).
    static QStringList wrapped(const QString& text, int indent);

    // "Help:" and a block of lines for each parameter that has a description.
    static QStringList helpLines(const QList<QSharedPointer<Parameter>>& parameters);
};

} // namespace Zor::Vyr
