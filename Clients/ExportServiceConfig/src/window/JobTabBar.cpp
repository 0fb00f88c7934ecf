#include "window/JobTabBar.h"

#include <QColorDialog>
#include <QComboBox>
#include <QMouseEvent>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTabWidget>

#include <cmath>

namespace Zor::Vyr
{

JobTabBar::JobTabBar(QWidget* parent) : QTabBar(parent) {}

JobTabBar::~JobTabBar() = default;

void JobTabBar::setTabColor(int index, const QColor& color)
{
    m_tabColors.insert(index, color);
}

QWidget* JobTabBar::pageAt(int index) const
{
    auto* tabs = qobject_cast<QTabWidget*>(parentWidget());
    return tabs ? tabs->widget(index) : nullptr;
}

bool JobTabBar::isBold(int index) const
{
    QWidget* page = pageAt(index);
    if (!page)
        return false;
    // The job widget's status box; entry 0 is Deactivate.
    auto* status = page->findChild<QComboBox*>(QStringLiteral("Status"));
    return status && status->currentIndex() == 0;
}

void JobTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
    {
        const QColor color = QColorDialog::getColor(Qt::black, this, QString());
        const int index = tabAt(event->position().toPoint());
        if (color.isValid() && index >= 0)
        {
            setTabTextColor(index, color);
            setTabColor(index, QColor(color.name()));
            emit tabColorChanged(index, color.name());
        }
    }
    QTabBar::mousePressEvent(event);
}

void JobTabBar::paintEvent(QPaintEvent* event)
{
    auto* tabs = qobject_cast<QTabWidget*>(parentWidget());
    if (!tabs)
    {
        QTabBar::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int i = 0; i < count(); ++i)
    {
        if (!tabs->widget(i))
            continue;
        QFont font = tabs->font();
        font.setBold(isBold(i));
        QStyleOptionTab option;
        initStyleOption(&option, i);
        painter.setFont(font);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

QSize JobTabBar::tabSizeHint(int index) const
{
    const QSize size = QTabBar::tabSizeHint(index);
    if (!pageAt(index))
        return size;
    const bool bold = isBold(index);
    const QString caption = tabText(index);
    const int normalWidth = QFontMetrics(font()).horizontalAdvance(caption);
    QFont boldFont = font();
    boldFont.setBold(bold);
    const int boldWidth = QFontMetrics(boldFont).horizontalAdvance(caption);
    const double factor = bold ? 1.1 : 1.0;
    return QSize(size.width() + static_cast<int>(std::lround(boldWidth * factor)) - normalWidth,
                 size.height());
}

} // namespace Zor::Vyr
