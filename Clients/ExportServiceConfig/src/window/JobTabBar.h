#pragma once

#include <QColor>
#include <QHash>
#include <QMap>
#include <QTabBar>

namespace Zor::Vyr
{

// The tab bar of the jobs: an inactive job's caption is bold (its tab widened to fit), and a right
// click gives a tab a colour of the administrator's choice.
class JobTabBar : public QTabBar
{
    Q_OBJECT

public:
    explicit JobTabBar(QWidget* parent = nullptr);
    ~JobTabBar() override;

    // Remembers the colour of the tab at index; the painted colour is setTabTextColor's.
    void setTabColor(int index, const QColor& color);

signals:
    // A colour was chosen for the tab at index; color is "#rrggbb".
    void tabColorChanged(int index, const QString& color);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    QSize tabSizeHint(int index) const override;
    void changeEvent(QEvent* event) override;

private:
    // The parent tab widget's page at index, or null.
    QWidget* pageAt(int index) const;
    // Whether the job at index is inactive: its page's "Status" box is at Deactivate.
    bool isBold(int index) const;

    QMap<int, QColor> m_tabColors;
    // Measured tab sizes by state and caption.
    mutable QHash<QString, QSize> m_sizeHints;
};

} // namespace Zor::Vyr
