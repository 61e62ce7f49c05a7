// A list row whose actions are revealed by swiping it from right to left. Rows with the same group
// tag in one window open one at a time; a scroll of the enclosing list closes the row.
#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

class SlideController;
class SlidableBoxController;

struct SlidableAction {
    QString label;
    QColor background;
    QColor foreground = Qt::white;
    std::function<void()> onPressed;
    int flex = 1;
};

struct ActionPane {
    qreal extentRatio = 0.25; // of the row's width, when fully open
    QList<SlidableAction> children;
};

class SlidableBox : public QWidget {
    Q_OBJECT
public:
    SlidableBox(SlidableBoxController *controller, const QString &groupTag,
        const ActionPane &actionPane, QWidget *child, QWidget *parent = nullptr);
    ~SlidableBox() override;

    SlideController *slideController() const { return m_slide; }
    SlidableBoxController *controller() const { return m_controller; }
    // Moves the row's binding to another page controller.
    void setController(SlidableBoxController *controller);
    QString groupTag() const { return m_groupTag; }
    QWidget *child() const { return m_child; }
    // The action buttons, right of the row.
    QList<QWidget *> actionViews() const;

    void open();
    void close();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *) override;
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void watch(QWidget *w);
    void place();
    void closeOthersInGroup();

    QPointer<SlideController> m_slide;
    QPointer<SlidableBoxController> m_controller;
    QString m_groupTag;
    ActionPane m_pane;
    QWidget *m_child;
    QList<QWidget *> m_actions;
    QPointer<QObject> m_scrollWatch;
    // Drag state.
    bool m_tracking = false;
    bool m_dragging = false;
    bool m_swallowClick = false;
    QPointF m_downPos;
    qreal m_downRatio = 0;
};
