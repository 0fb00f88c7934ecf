/*
 * Draws and measures the job tabs, with the caption in bold where isBold finds the page's status
 * box at entry 0. Layout asks tabSizeHint for a width and paintEvent then draws with the same bold
 * decision, so the two must agree or captions get clipped. Both reach the pages through the parent
 * QTabWidget and fall back to plain QTabBar behaviour without one. Measured sizes are cached until
 * the font or style changes.
 */
#include "window/JobTabBar.h"

#include "jobs/JobWidget.h"
#include "widgets/ComboBox.h"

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
    // QTabWidget::setTabBar makes the tab widget the bar's parent; under another parent the cast
    // gives null, and so does this method.
    auto* tabs = qobject_cast<QTabWidget*>(parentWidget());
    return tabs ? tabs->widget(index) : nullptr;
}

bool JobTabBar::isBold(int index) const
{
    QWidget* page = pageAt(index);
    if (!page)
        return false;
    // The job widget's status box; entry 0 is Deactivate. Asked for every tab at every layout, so
    // a job widget is not searched.
    auto* job = qobject_cast<JobWidget*>(page);
    const QComboBox* status = job ? job->statusBox() : page->findChild<QComboBox*>(QStringLiteral("Status"));
    return status && status->currentIndex() == 0;
}

void JobTabBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::RightButton)
    {
        const QColor color = QColorDialog::getColor(Qt::black, this, QString());
        // tabAt gives -1 where no tab lies under the click, and a cancelled colour dialog returns
        // an invalid colour; either one changes nothing.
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
        // The label is drawn with the painter's font, so it is set anew for each tab, before the
        // drawing.
        painter.setFont(font);
        painter.drawControl(QStyle::CE_TabBarTabShape, option);
        painter.drawControl(QStyle::CE_TabBarTabLabel, option);
    }
}

QSize JobTabBar::tabSizeHint(int index) const
{
    if (!pageAt(index))
        return QTabBar::tabSizeHint(index);
    const bool bold = isBold(index);
    const QString caption = tabText(index);
    // Every tab is measured again whenever one tab is added or recoloured: with many jobs the
    // measuring, not the jobs, would take the time.
    const QString key = QString::number(int(bold) + 2 * int(index == currentIndex())) + caption;
    // The key is one digit, then the caption: a bold current tab "Main" gives "3Main", a plain one
    // in the background "0Main".
    if (const auto known = m_sizeHints.constFind(key); known != m_sizeHints.cend())
        return *known;
    const QSize size = QTabBar::tabSizeHint(index);
    const int normalWidth = QFontMetrics(font()).horizontalAdvance(caption);
    QFont boldFont = font();
    boldFont.setBold(bold);
    const int boldWidth = QFontMetrics(boldFont).horizontalAdvance(caption);
    const double factor = bold ? 1.1 : 1.0;
    // Swaps the plain caption width for the bold one plus a tenth: with a base width of 80, plain
    // 50 and bold 56, 56 * 1.1 rounds to 62 and the hint is 92.
    const QSize hint(size.width() + static_cast<int>(std::lround(boldWidth * factor)) - normalWidth,
                     size.height());
    // Captions change as a name is typed; old ones are dropped now and then.
    if (m_sizeHints.size() > 4 * count() + 64)
        m_sizeHints.clear();
    m_sizeHints.insert(key, hint);
    return hint;
}

void JobTabBar::changeEvent(QEvent* event)
{
    // Cleared before the base class handles the event, as that lays the tabs out again and would
    // otherwise get sizes of the old font.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_sizeHints.clear();
    QTabBar::changeEvent(event);
}

} // namespace Zor::Vyr
