#pragma once

#include <QSpinBox>

namespace Zor::Vyr
{

// A duration in whole seconds, shown and typed as hours:minutes:seconds ("hh:mm:ss", with more
// hour digits when needed). Unlike a time of day it keeps hours above 23.
class DurationEdit : public QSpinBox
{
    Q_OBJECT

public:
    explicit DurationEdit(QWidget* parent = nullptr);

    // "hh:mm:ss" of the seconds.
    static QString format(int seconds);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
};

} // namespace Zor::Vyr
