/*
 * Refuses a value that contains a comma: it shows a warning with the value put into the message
 * text and returns false. Other values pass silently, the empty one included.
 */
#include "jobs/SearchValueCheck.h"

#include "widgets/MessageBox.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

bool SearchValueCheck::acceptOrWarn(QWidget* parent, const QString& value)
{
    if (!value.contains(QLatin1Char(',')))
        return true;
    MessageBox::warning(parent, labelText(QStringLiteral("labelFRWConfigurationApplicationName")),
                        labelText(QStringLiteral("messageFRWConfigurationSearchValueHasComma")).arg(value));
    return false;
}

} // namespace Zor::Vyr
