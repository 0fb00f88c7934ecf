/*
 * Shows a text that may break anywhere, so a long path without spaces still fits a narrow label.
 * Measuring and painting must agree: heightForWidth and paintEvent share one wrapping option, and
 * a change to one alone would cut lines off or leave gaps. sizeHint asks for the whole text on one
 * line, minimumSizeHint for far less, and the layout picks a width between.
 */
#include "widgets/PathLabel.h"

#include <QPainter>
#include <QTextLayout>

#include <cmath>

namespace Zor::Vyr
{

namespace
{

// Breaks at a word boundary where there is one, else inside the word.
QTextOption wrappingOption(Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

} // namespace

PathLabel::PathLabel(QWidget* parent) : QLabel(parent)
{
    // A folder name is no markup.
    setTextFormat(Qt::PlainText);
    // Also keeps the size policy's height for width, which each new text sets again from this.
    setWordWrap(true);
}

PathLabel::~PathLabel() = default;

QSize PathLabel::sizeHint() const
{
    // The width the text takes laid out as this paints it, so that it stays on one line there.
    QTextLayout layout(text(), font());
    QTextOption option(alignment());
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // Wide enough that the line is not limited; the natural width is then what the text itself
    // needs.
    if (line.isValid())
        line.setLineWidth(1e6);
    const qreal width = line.isValid() ? line.naturalTextWidth() : 0;
    layout.endLayout();
    const QMargins margins = contentsMargins();
    // Rounded up, since a width of 120.3 cut to 120 would push the end of the text onto a second
    // line.
    return QSize(int(std::ceil(width)) + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

QSize PathLabel::minimumSizeHint() const
{
    const QMargins margins = contentsMargins();
    // Room for about ten characters, so a long path does not keep the window from being narrowed.
    return QSize(fontMetrics().averageCharWidth() * 10 + margins.left() + margins.right(),
                 fontMetrics().height() + margins.top() + margins.bottom());
}

bool PathLabel::hasHeightForWidth() const
{
    return true;
}

int PathLabel::heightForWidth(int width) const
{
    const QMargins margins = contentsMargins();
    // At least 1, as margins may exceed the width: 4 less 3 and 3 would give -2.
    const qreal lineWidth = qMax(1, width - margins.left() - margins.right());
    QTextLayout layout(text(), font());
    layout.setTextOption(wrappingOption(alignment()));
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
    {
        // The width decides how much text this line takes, so it must be set before the next line
        // is created.
        line.setLineWidth(lineWidth);
        height += line.height();
    }
    layout.endLayout();
    // Never less than one line of the font. Two lines of 15.4 add up to 30.8 and give 31, plus the
    // margins.
    return qMax(fontMetrics().height(), int(std::ceil(height))) + margins.top() + margins.bottom();
}

// QLabel's own painting is not called, so just the text is drawn here.
void PathLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    painter.drawText(QRectF(contentsRect()), text(), wrappingOption(alignment()));
}

} // namespace Zor::Vyr
