// The real window manager: one frameless top-level widget with its own resize edges.
#pragma once

#include "shell/window_platform.h"

#include <QPointer>
#include <QWidget>

class QWindow;

// The native main window. It has no system title bar, so it resizes from its edges itself.
class AppWindow : public QWidget {
    Q_OBJECT
public:
    // Width of the band along the edges that resizes the window.
    static constexpr int resizeBorder = 5;

    explicit AppWindow(QWidget *parent = nullptr);
    ~AppWindow() override;

    bool preventClose = false;
    bool resizable = true;
    bool closing = false; // set by destroy: the close goes through

signals:
    void closeRequested();
    void activated();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Qt::Edges edgesAt(QPointF pos) const;
    void setEdgeCursor(Qt::Edges edges);
    QPointer<QWindow> m_watched;
    Qt::Edges m_cursorEdges;
};

class QtWindowManager : public WindowManager {
    Q_OBJECT
public:
    explicit QtWindowManager(QObject *parent = nullptr);
    ~QtWindowManager() override;

    void ensureInitialized() override;
    void setPreventClose(bool on) override;
    bool isPreventClose() const override;
    void waitUntilReadyToShow(std::function<void()> ready) override;
    void show() override;
    void hide() override;
    void destroy() override;
    void setSize(QSize size) override;
    void setMinimumSize(QSize size) override;
    void setResizable(bool on) override;
    void center() override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    void minimize() override;
    void startDragging() override;
    QWidget *window() override;

private:
    QPointer<AppWindow> m_window;
    QSize m_minimumSize;
};
