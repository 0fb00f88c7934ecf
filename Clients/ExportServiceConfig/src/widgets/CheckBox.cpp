/*
 * Looks its text up from the kept key on each language or visibility change, and ignores a
 * visibility change that names another object.
 */
#include "widgets/CheckBox.h"

#include <Zor/Vyr/LanguageTable.h>

namespace Zor::Vyr
{

CheckBox::CheckBox(const QString& labelKey, QWidget* parent) : QCheckBox(parent), m_labelKey(labelKey) {}

CheckBox::~CheckBox() = default;

void CheckBox::onLanguageChanged()
{
    setText(labelText(m_labelKey));
}

void CheckBox::onVisibilityChanged(const QString& name, bool visible)
{
    if (name != objectName())
        return;
    setVisible(visible);
    setText(labelText(m_labelKey));
    // A hidden box must not keep a tick the user cannot see.
    if (!visible)
        setChecked(false);
}

} // namespace Zor::Vyr
