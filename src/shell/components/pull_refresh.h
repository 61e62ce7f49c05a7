// Watches the scrolling of the list inside it and calls back once per scroll when the list is
// pulled past its top (refresh) or comes near its end (load more).
#pragma once

#include <QAbstractScrollArea>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class PullRefresh : public QWidget {
    Q_OBJECT
public:
    // A scroll ends when its list has not moved for this long (or when its slider is released).
    static inline int scrollEndIdleMs = 150;

    struct Options {
        std::function<void()> onRefresh;
        std::function<void()> onLoad;
        qreal refreshThreshold = 50;
        qreal loadThreshold = 50;
        qreal overThreshold = 100;
    };

    PullRefresh(QAbstractScrollArea *child, const Options &options, QWidget *parent = nullptr);

    QAbstractScrollArea *child() const { return m_child; }
    bool isLoading() const { return m_loading; }
    bool isRefreshing() const { return m_refreshing; }
    bool isOverScrolled() const { return m_over; }

    // One scroll: its start, each update (p the offset, m the greatest offset, d the change,
    // positive towards the end), the pointer's release and its end.
    void scrollStart();
    void scrollUpdate(qreal p, qreal m, qreal d);
    void pointerReleased();
    void scrollEnd();
    bool inScroll() const { return m_inScroll; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void valueChanged(int value);

    QPointer<QAbstractScrollArea> m_child;
    Options m_options;
    bool m_loading = false;
    bool m_refreshing = false;
    bool m_over = false;
    bool m_inScroll = false;
    int m_last = 0;
    bool m_wheelMoved = false;
    QTimer m_idle;
};
