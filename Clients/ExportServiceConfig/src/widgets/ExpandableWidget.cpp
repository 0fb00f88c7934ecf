/*
 * Shows or hides a content area by animating heights rather than visibility. The button's toggled
 * signal sets the direction of one animation group, which runs forwards to open and backwards to
 * close. The group's end values come from setContentLayout, so the content has to be set before a
 * toggle has heights to move between.
 */
#include "widgets/ExpandableWidget.h"

#include <Zor/Vyr/LanguageTable.h>

#include <QFrame>
#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>

namespace Zor::Vyr
{

ExpandableWidget::ExpandableWidget(const QString& title, QWidget* parent) : QWidget(parent), m_title(title)
{
    m_toggleButton = new QToolButton(this);
    m_toggleButton->setObjectName(QStringLiteral("ToggleButton"));
    m_toggleButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggleButton->setArrowType(Qt::RightArrow);
    m_toggleButton->setCheckable(true);
    m_toggleButton->setChecked(false);

    m_headerLine = new QFrame(this);
    m_headerLine->setObjectName(QStringLiteral("HeaderLine"));
    m_headerLine->setFrameShape(QFrame::HLine);
    m_headerLine->setFrameShadow(QFrame::Sunken);
    m_headerLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    m_contentArea = new QScrollArea(this);
    m_contentArea->setObjectName(QStringLiteral("ContentArea"));
    m_contentArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A maximum height of 0 is the collapsed state; the animation raises it to the content's
    // height.
    m_contentArea->setMaximumHeight(0);
    m_contentArea->setMinimumHeight(0);

    m_toggleAnimation = new QParallelAnimationGroup(this);
    // The order is relied on by setContentLayout: the last animation belongs to the content area,
    // and those before it to this widget's own height.
    m_toggleAnimation->addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    m_toggleAnimation->addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    m_toggleAnimation->addAnimation(new QPropertyAnimation(m_contentArea, "maximumHeight"));

    m_mainLayout = new QGridLayout();
    m_mainLayout->setVerticalSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);
    m_mainLayout->addWidget(m_toggleButton, 0, 0, 1, 1, Qt::AlignLeft);
    m_mainLayout->addWidget(m_headerLine, 0, 2, 1, 1);
    m_mainLayout->addWidget(m_contentArea, 1, 0, 1, 3);
    setLayout(m_mainLayout);

    connect(m_toggleButton, &QToolButton::toggled, this,
            [this](bool checked)
            {
                m_toggleButton->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
                m_toggleAnimation->setDirection(checked ? QAbstractAnimation::Forward
                                                        : QAbstractAnimation::Backward);
                m_toggleAnimation->start();
                // Set as soon as the animation starts, so isExpanded tells the state being moved
                // to, not the height reached.
                m_expanded = checked;
            });
}

ExpandableWidget::~ExpandableWidget() = default;

void ExpandableWidget::setContentLayout(QLayout* contentLayout)
{
    // A widget that already has a layout refuses another one, so the earlier layout must go first.
    delete m_contentArea->layout();
    m_contentArea->setLayout(contentLayout);
    // Takes the content area's share out of the hint and leaves the header's height. With a header
    // of 24 and the area still at maximum 0 this gives 24; content 120 high then lets the widget
    // run from 24 to 144 and the area from 0 to 120.
    m_collapsedHeight = sizeHint().height() - m_contentArea->maximumHeight();
    const int contentHeight = contentLayout->sizeHint().height();
    const int last = m_toggleAnimation->animationCount() - 1;
    for (int i = 0; i < last; ++i)
    {
        auto* animation = static_cast<QPropertyAnimation*>(m_toggleAnimation->animationAt(i));
        animation->setStartValue(m_collapsedHeight);
        animation->setEndValue(m_collapsedHeight + contentHeight);
    }
    auto* contentAnimation = static_cast<QPropertyAnimation*>(m_toggleAnimation->animationAt(last));
    contentAnimation->setStartValue(0);
    contentAnimation->setEndValue(contentHeight);
    m_toggleAnimation->setDirection(m_expanded ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // The jump that follows lands on the end of the run in either direction, which also stops the
    // animation.
    m_toggleAnimation->start();
    // Jump to the current state at once: a collapsed section run backwards would first show itself
    // open, and a window laid out in that moment grows to fit every open section.
    m_toggleAnimation->setCurrentTime(m_expanded ? m_toggleAnimation->totalDuration() : 0);
}

void ExpandableWidget::onLanguageChanged()
{
    // The button has no text until the first call, as the constructor just keeps the key.
    m_toggleButton->setText(labelText(m_title));
}

} // namespace Zor::Vyr
