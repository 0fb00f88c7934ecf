#pragma once

#include <QWidget>

class QFrame;
class QGridLayout;
class QLayout;
class QParallelAnimationGroup;
class QScrollArea;
class QToolButton;

namespace Zor::Vyr
{

// A section with a title button that expands and collapses its content, animated.
class ExpandableWidget : public QWidget
{
    Q_OBJECT

public:
    // Builds the header and an empty, collapsed content area; the title is a label key.
    ExpandableWidget(const QString& title, QWidget* parent = nullptr);
    ~ExpandableWidget() override;

    // Puts the content in place (replacing any earlier one) and animates to the current state.
    void setContentLayout(QLayout* contentLayout);

    // Whether the section is expanded.
    bool isExpanded() const { return m_expanded; }

public slots:
    // Shows the title's text in the current language.
    void onLanguageChanged();

private:
    QGridLayout* m_mainLayout = nullptr;
    QToolButton* m_toggleButton = nullptr;
    QFrame* m_headerLine = nullptr;
    QParallelAnimationGroup* m_toggleAnimation = nullptr;
    QScrollArea* m_contentArea = nullptr;
    QString m_title;
    bool m_expanded = false;
    int m_collapsedHeight = 0;
};

} // namespace Zor::Vyr
