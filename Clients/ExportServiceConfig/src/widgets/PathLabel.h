#pragma once

#include <QLabel>

namespace Zor::Vyr
{

// A label of plain text, such as a path, whose lines break at spaces and separators and, where a
// part is still too wide, at any character: a long path never makes its page wider.
class PathLabel : public QLabel
{
    Q_OBJECT

public:
    explicit PathLabel(QWidget* parent = nullptr);
    ~PathLabel() override;

    // The whole text on one line.
    QSize sizeHint() const override;
    // A few characters wide and one line high.
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    // The height of the text broken into lines of that width.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace Zor::Vyr
