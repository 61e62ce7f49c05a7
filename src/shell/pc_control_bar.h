// The desktop window buttons (minimise, maximise or restore, close) on a strip that moves the
// window, and the controller through which the header tells them the window's maximised state.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class HoverBg;
class QMouseEvent;
class WindowManager;

// The maximised flag shared by the header and its window buttons.
class PcControlBarController : public QObject {
    Q_OBJECT
public:
    using Listener = std::function<void()>;
    using QObject::QObject;

    bool isMaxWindow() const { return m_isMaxWindow; }
    // Stores the value, then calls every listener in order, also when it did not change.
    void setIsMaxWindow(bool value);

    int addListener(Listener listener); // returns the id for removeListener
    void removeListener(int id);
    int listenerCount() const { return int(m_listeners.size()); }

private:
    bool m_isMaxWindow = false;
    QList<QPair<int, Listener>> m_listeners;
    int m_nextId = 1;
};

// A strip that moves the window when a drag starts on it and toggles maximise on a double click:
// the header, the window buttons' strip and the login page's top bar.
class WindowDragArea : public QWidget {
public:
    explicit WindowDragArea(std::function<void()> onDoubleTap, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_onDoubleTap(std::move(onDoubleTap))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;

private:
    std::optional<QPointF> m_pressPos;
    std::function<void()> m_onDoubleTap;
};

class PcControlBar : public WindowDragArea {
    Q_OBJECT
public:
    static constexpr int kIconSize = 20;
    static constexpr int kIconPadding = 3;
    static constexpr QRgb kIconColor = 0xFF222222;
    static constexpr QRgb kCloseHoverColor = 0xFFE53935;

    enum class Glyph { minimize, maximize, restore, close };

    // Without a controller the bar makes its own, which nothing else sets.
    explicit PcControlBar(PcControlBarController *controller = nullptr, QWidget *parent = nullptr);
    ~PcControlBar() override;

    PcControlBarController *controller() const { return m_controller; }
    bool isMaximizedFlag() const { return m_isMax; }
    QColor closeIconColor() const { return m_closeColor; }
    HoverBg *minimizeButton() const { return m_minimize; }
    HoverBg *maximizeButton() const { return m_maximize; }
    HoverBg *closeButton() const { return m_close; }
    // The glyph the middle button shows now.
    Glyph maximizeGlyph() const;

    // The bar's own maximise toggle; it leaves the controller's flag alone.
    void toggleWindowMax();

private:
    class GlyphView;
    HoverBg *makeButton(Glyph glyph, std::function<void()> onTap, GlyphView **view);

    QPointer<PcControlBarController> m_controller;
    int m_listenerId = 0;
    bool m_isMax = false;
    QColor m_closeColor = QColor::fromRgba(kIconColor);
    HoverBg *m_minimize = nullptr;
    HoverBg *m_maximize = nullptr;
    HoverBg *m_close = nullptr;
    GlyphView *m_maxGlyph = nullptr;
    GlyphView *m_closeGlyph = nullptr;
};
