/*
 * Draws the window buttons and turns mouse gestures on a strip into window moves and maximise
 * toggles. A press on WindowDragArea is remembered until the pointer has travelled far enough to
 * hand the drag to the window manager. PcControlBar is such a strip with three buttons; it keeps
 * its own maximised flag, which both its toggle and the controller's notifications write, and
 * picks the middle glyph from it.
 */
#include "shell/pc_control_bar.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "shell/app_window_listener.h"
#include "shell/components/hover_bg.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>

namespace {
WindowManager &windowManager()
{
    return AppWindowListener::getInstance().windowManager();
}
} // namespace

// ---------------------------------------------------------------------------------------------

void PcControlBarController::setIsMaxWindow(bool value)
{
    m_isMaxWindow = value;
    // A listener may remove itself while it runs.
    const auto listeners = m_listeners;
    // The loop runs over the copy, so a listener removed during this round is still called once
    // more, and one added now is first called next time.
    for (const auto &l : listeners)
        if (l.second)
            l.second();
}

int PcControlBarController::addListener(Listener listener)
{
    // Ids start at 1 and count up, which leaves 0 free to mean "not registered" in PcControlBar.
    const int id = m_nextId++;
    m_listeners.append({ id, std::move(listener) });
    return id;
}

void PcControlBarController::removeListener(int id)
{
    m_listeners.removeIf([id](const auto &l) { return l.first == id; });
}

// ---------------------------------------------------------------------------------------------

void WindowDragArea::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        // The base class ignores the event, so other buttons reach the parent widget. Left presses
        // stay here, which keeps a strip nested in another from being handled twice.
        QWidget::mousePressEvent(e);
        return;
    }
    // Global coordinates, so the distance is measured on the screen and not against a widget that
    // may move.
    m_pressPos = e->globalPosition();
}

void WindowDragArea::mouseMoveEvent(QMouseEvent *e)
{
    // Without a remembered press there is nothing to drag: the press was elsewhere, or this press
    // has already started its drag.
    if (!m_pressPos || !(e->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(e);
        return;
    }
    // A drag, not a click: the window manager moves the window from here on.
    if ((e->globalPosition() - *m_pressPos).manhattanLength()
        >= QApplication::styleHints()->startDragDistance()) {
        // Forgotten before the call, so further moves of the same press cannot start a second
        // drag. The distance is the sum of both axes: 6 pixels right and 4 down count as 10.
        m_pressPos.reset();
        windowManager().startDragging();
    }
}

void WindowDragArea::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    m_pressPos.reset();
}

void WindowDragArea::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(e);
        return;
    }
    // Qt sends this event in place of the second press, so holding the button after a double click
    // does not begin a drag.
    m_pressPos.reset();
    if (m_onDoubleTap)
        m_onDoubleTap();
}

// ---------------------------------------------------------------------------------------------

// One window-button glyph, drawn with lines so it stays crisp at any scale.
class PcControlBar::GlyphView : public QWidget {
public:
    GlyphView(Glyph glyph, QWidget *parent)
        : QWidget(parent)
        , glyph(glyph)
    {
        setFixedSize(kIconSize, kIconSize);
        // Clicks and hovering go through the glyph to the button around it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    Glyph glyph;
    QColor color = QColor::fromRgba(kIconColor);

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, 1.2);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::MiterJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // The half-pixel offsets put the lines on pixel centres. At scale 1 the minimise line at y
        // = 10.5, 1.2 wide, covers 9.9 to 11.1: row 10 fully and its neighbours only faintly.
        const QRectF box(5.5, 5.5, 9, 9);
        switch (glyph) {
        case Glyph::minimize:
            p.drawLine(QPointF(5, 10.5), QPointF(15, 10.5));
            break;
        case Glyph::maximize:
            p.drawRect(box);
            break;
        case Glyph::restore: {
            // A window with its title band, with a second one behind it.
            const QRectF front(5, 7.5, 7.5, 7.5);
            p.drawRect(front);
            p.drawLine(
                QPointF(front.left(), front.top() + 2), QPointF(front.right(), front.top() + 2));
            // Only the visible edges of the rear window, which spans 7.5 to 15 across and 5 to
            // 12.5 down. Nothing is filled, so a full rectangle would show through the front one.
            p.drawPolyline(QPolygonF({ QPointF(7.5, 7.5), QPointF(7.5, 5), QPointF(15, 5),
                QPointF(15, 12.5), QPointF(12.5, 12.5) }));
            break;
        }
        case Glyph::close:
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
            break;
        }
    }
};

PcControlBar::PcControlBar(PcControlBarController *controller, QWidget *parent)
    : WindowDragArea([this] { toggleWindowMax(); }, parent)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("pcControlBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Off the desktop the bar stays hidden and empty: the button pointers are null and no listener
    // is registered, which the destructor and toggleWindowMax() allow for.
    if (!Global::isPc()) {
        hide();
        return;
    }
    if (!m_controller)
        m_controller = new PcControlBarController(this);
    m_isMax = m_controller->isMaxWindow();
    // The listener uses m_maxGlyph, which makeButton() sets further down; nothing may change the
    // controller's flag before that.
    m_listenerId = m_controller->addListener([this] {
        m_isMax = m_controller->isMaxWindow();
        m_maxGlyph->glyph = maximizeGlyph();
        m_maxGlyph->update();
    });

    // Pushes the buttons to the right end; the free part on the left still drags the window.
    row->addStretch(1);
    m_minimize = makeButton(
        Glyph::minimize, [] { windowManager().minimize(); }, nullptr);
    m_maximize = makeButton(
        m_isMax ? Glyph::restore : Glyph::maximize, [this] { toggleWindowMax(); }, &m_maxGlyph);
    m_close = makeButton(
        Glyph::close, [] { AppWindowListener::getInstance().closeWindow(); }, &m_closeGlyph);
    m_minimize->setObjectName(QStringLiteral("windowMinimize"));
    m_maximize->setObjectName(QStringLiteral("windowMaximize"));
    m_close->setObjectName(QStringLiteral("windowClose"));
    m_close->setHighlightColor(QColor::fromRgba(kCloseHoverColor));
    auto setCloseColor = [this](QRgb rgb) {
        m_closeColor = QColor::fromRgba(rgb);
        m_closeGlyph->color = m_closeColor;
        m_closeGlyph->update();
    };
    m_close->setOnHover([setCloseColor] { setCloseColor(0xFFFFFFFF); });
    m_close->setOnUnHover([setCloseColor] { setCloseColor(kIconColor); });
    for (HoverBg *b : { m_minimize, m_maximize, m_close })
        row->addWidget(b, 0, Qt::AlignTop);
}

PcControlBar::~PcControlBar()
{
    // The controller may be gone first, for instance as an older child of the same parent; the
    // QPointer is null then.
    if (m_controller && m_listenerId)
        m_controller->removeListener(m_listenerId);
}

HoverBg *PcControlBar::makeButton(Glyph glyph, std::function<void()> onTap, GlyphView **view)
{
    auto *g = new GlyphView(glyph, nullptr);
    auto *button = new HoverBg(g, std::move(onTap), this);
    button->setColor(QColor(Qt::transparent));
    button->setPadding(QMargins(kIconPadding, kIconPadding, kIconPadding, kIconPadding));
    // 20 + 2 * 3 gives a square of 26 pixels.
    button->setFixedSize(kIconSize + 2 * kIconPadding, kIconSize + 2 * kIconPadding);
    button->setCursor(Qt::ArrowCursor);
    // Only callers that change the glyph later ask for it; the minimise button passes null.
    if (view)
        *view = g;
    return button;
}

PcControlBar::Glyph PcControlBar::maximizeGlyph() const
{
    return m_isMax ? Glyph::restore : Glyph::maximize;
}

void PcControlBar::toggleWindowMax()
{
    WindowManager &wm = windowManager();
    // Asks the window itself and not m_isMax, which can lag behind when the window was maximised
    // by other means. The flag then takes the requested state at once, without waiting for the
    // window to report it.
    if (wm.isMaximized()) {
        wm.unmaximize();
        m_isMax = false;
    } else {
        wm.maximize();
        m_isMax = true;
    }
    if (m_maxGlyph) {
        m_maxGlyph->glyph = maximizeGlyph();
        m_maxGlyph->update();
    }
}
