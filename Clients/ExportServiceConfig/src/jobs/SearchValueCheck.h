#pragma once

#include <QString>

class QWidget;

namespace Zor::Vyr
{

// A criterion's values are stored joined by ",", so a value holding "," would come back as two.
class SearchValueCheck
{
public:
    // True when the value can be stored; otherwise says so in a message box and returns false.
    static bool acceptOrWarn(QWidget* parent, const QString& value);
};

} // namespace Zor::Vyr
