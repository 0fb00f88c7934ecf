#pragma once

#include <QCheckBox>

namespace Zor::Vyr
{

// A check box that shows the text of a label key in the current language.
class CheckBox : public QCheckBox
{
    Q_OBJECT

public:
    // Keeps the key; the text comes with the first onLanguageChanged.
    CheckBox(const QString& labelKey, QWidget* parent = nullptr);
    ~CheckBox() override;

public slots:
    // Shows the key's text in the current language.
    void onLanguageChanged();
    // Shows or hides the box when objectName is its own; a hidden box is always unchecked.
    void onVisibilityChanged(const QString& objectName, bool visible);

private:
    QString m_labelKey;
};

} // namespace Zor::Vyr
