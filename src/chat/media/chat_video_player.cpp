/*
 * Wraps a playback object from the media backend in a page of overlaid controls. The backend's
 * reports set the state fields, and refresh() derives the button marks, texts, slider and
 * visibility from them; user actions go to the backend, whose playing report then updates the
 * page. Progress is kept as 0 to 100, the slider's value as 0 to 200. build() runs before the
 * callbacks are installed, since they touch its widgets, and the source is set last so that no
 * report is missed.
 */
#include "chat/media/chat_video_player.h"

#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "chat/media/media_painters.h"
#include "chat/media/video_thumbnailer.h"
#include "foundation/app_theme.h"
#include "foundation/arc_spinner.h"
#include "foundation/global.h"
#include "foundation/ui.h"
#include "foundation/units.h"

#include <QAbstractButton>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QUrl>

namespace {

// A round button painted with one of the player's marks.
class MarkButton : public QAbstractButton {
public:
    enum class Mark { play, pause, close, bigPlay };
    MarkButton(Mark mark, int side, QWidget *parent)
        : QAbstractButton(parent)
        , m_mark(mark)
    {
        setFixedSize(side, side);
        setCursor(Qt::PointingHandCursor);
    }
    void setMark(Mark mark)
    {
        m_mark = mark;
        update();
    }
    Mark mark() const { return m_mark; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        const QPointF c = r.center();
        const qreal s = r.width();
        switch (m_mark) {
        case Mark::bigPlay:
            MediaPaint::playCircle(p, rect(), s);
            return;
        case Mark::close: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 0, 0, 100));
            p.drawEllipse(r);
            // The stroke grows with the button but stays at least 2 wide: a circle of 58 gets
            // about 4.1.
            p.setPen(QPen(Qt::white, qMax<qreal>(2, s / 14), Qt::SolidLine, Qt::RoundCap));
            const qreal d = s * 0.22;
            p.drawLine(c + QPointF(-d, -d), c + QPointF(d, d));
            p.drawLine(c + QPointF(-d, d), c + QPointF(d, -d));
            return;
        }
        case Mark::pause: {
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            const qreal w = s * 0.16, h = s * 0.6;
            p.drawRect(QRectF(c.x() - s * 0.22, c.y() - h / 2, w, h));
            p.drawRect(QRectF(c.x() + s * 0.22 - w, c.y() - h / 2, w, h));
            return;
        }
        case Mark::play: {
            QPainterPath tri;
            tri.moveTo(c.x() - s * 0.22, c.y() - s * 0.3);
            tri.lineTo(c.x() + s * 0.3, c.y());
            tri.lineTo(c.x() - s * 0.22, c.y() + s * 0.3);
            tri.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawPath(tri);
            return;
        }
        }
    }

private:
    Mark m_mark;
};

// The primary-coloured spinner on the shared 60 ms tick of its own; its phase is the
// milliseconds into the turn.
class Spinner : public ArcSpinner {
public:
    // style() has to be static because it runs before the base is constructed; within this class
    // it hides QWidget::style().
    explicit Spinner(QWidget *parent)
        : ArcSpinner(style(), parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        MediaPaint::spinner(p, rect(), 40, phase());
    }

private:
    static Style style()
    {
        Style s;
        s.step = 60;
        s.period = 1000;
        return s;
    }
};

} // namespace

ChatVideoPlayer::ChatVideoPlayer(QString file, QWidget *parent)
    : QWidget(parent)
    , m_file(std::move(file))
{
    // Qt does not clear the background with this set, so paintEvent must fill the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    m_hideTimer.setSingleShot(true);
    // The flags are checked when the timer fires, since playback may have been paused or a drag
    // begun after it was started.
    connect(&m_hideTimer, &QTimer::timeout, this, [this] {
        if (m_playing && !m_dragging) {
            m_controlsShown = false;
            refresh();
        }
    });
    if (MediaBackendFactory *f = MediaBackend::factory())
        m_player = f->createVideoPlayback();
    build();
    if (!m_player) {
        qWarning().noquote() << "[media] no video support for" << m_file;
        refresh();
        return;
    }
    m_player->onLoaded = [this] {
        m_initialized = true;
        m_durationMs = m_player->duration();
        refresh();
        play();
    };
    // The controls come back when playback stops. A report of playing restarts the hide timer even
    // if the state did not change.
    m_player->onPlayingChanged = [this](bool playing) {
        if (playing != m_playing) {
            m_playing = playing;
            if (!playing)
                m_controlsShown = true;
            refresh();
        }
        if (playing)
            restartHideTimer();
    };
    m_player->onBufferingChanged = [this](bool buffering) {
        if (buffering != m_buffering) {
            m_buffering = buffering;
            refresh();
        }
    };
    m_player->onPositionChanged = [this](qint64 ms) {
        m_positionMs = ms;
        // The length may not be known at load; it is asked for again here until it is positive,
        // and the division below waits for that.
        if (m_durationMs <= 0)
            m_durationMs = m_player->duration();
        // At 30 000 ms of 120 000 the progress is 25. During a drag the handle belongs to the
        // user, so only the position text follows playback.
        if (!m_dragging && m_durationMs > 0)
            m_progress = qBound<qreal>(0, qreal(ms) * 100 / m_durationMs, 100);
        refresh();
    };
    m_player->onError = [this](const QString &why) {
        qWarning().noquote() << "[media] video cannot play:" << m_file << why;
    };
    // A remote video fetched once for its thumbnail plays from that copy.
    const QString copy = VideoThumbnailer::localCopyOf(m_file);
    // A copy whose file no longer exists is passed over; then whatever Global::isUrl accepts is
    // opened as a URL and the rest as a local path.
    const QUrl url = !copy.isEmpty() && QFileInfo(copy).isFile() ? QUrl::fromLocalFile(copy)
        : Global::isUrl(m_file)                                  ? QUrl(m_file)
                                                                 : QUrl::fromLocalFile(m_file);
    m_player->setSource(url);
}

// The callbacks capture this, and several fields they write are destroyed before m_player, so a
// report while it shuts down must find nothing to call.
ChatVideoPlayer::~ChatVideoPlayer()
{
    m_hideTimer.stop();
    if (m_player) {
        m_player->onLoaded = nullptr;
        m_player->onPlayingChanged = nullptr;
        m_player->onBufferingChanged = nullptr;
        m_player->onPositionChanged = nullptr;
        m_player->onError = nullptr;
    }
}

void ChatVideoPlayer::build()
{
    if (m_player) {
        m_view = m_player->view();
        m_view->setParent(this);
        // The view covers the whole page, so clicks land on it; the filter hands them to this
        // widget's own handlers.
        m_view->installEventFilter(this);
        m_view->lower();
    }
    m_spinner = new Spinner(this);
    m_bar = new QWidget(this);
    m_bar->setAttribute(Qt::WA_StyledBackground);
    m_bar->setStyleSheet(
        QStringLiteral("background: rgba(0,0,0,100); border-radius: %1px;").arg(ri(10)));
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(ri(15), ri(6), ri(15), ri(6));
    row->setSpacing(ri(10));
    auto *toggle = new MarkButton(MarkButton::Mark::play, ri(50), m_bar);
    m_play = toggle;
    // The click follows the mark on show, not m_playing: while buffering the mark is play, so a
    // click asks to play.
    connect(toggle, &QAbstractButton::clicked, this, [this, toggle] {
        if (toggle->mark() == MarkButton::Mark::play)
            play();
        else
            pause();
    });
    row->addWidget(toggle);
    // The row's own spacing already gives ri(10); this adds the rest to make ri(20) before the
    // position text.
    row->addSpacing(ri(20) - ri(10));
    const QString labelStyle = QStringLiteral("color: white; background: transparent;");
    m_position = new QLabel(m_bar);
    m_position->setStyleSheet(labelStyle);
    m_duration = new QLabel(m_bar);
    m_duration->setStyleSheet(labelStyle);
    QFont f = font();
    f.setPixelSize(spi(24));
    m_position->setFont(f);
    m_duration->setFont(f);
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setRange(0, 200); // 200 steps of 0.5
    m_slider->setFixedWidth(ri(450));
    m_slider->setStyleSheet(QStringLiteral(
        "QSlider::groove:horizontal { height: 4px; background: rgba(128,128,128,100); }"
        "QSlider::sub-page:horizontal { background: rgba(255,255,255,200); }"
        "QSlider::handle:horizontal { background: white; width: 14px; margin: -5px 0; "
        "border-radius: 7px; }"));
    connect(m_slider, &QSlider::sliderPressed, this, [this] { m_dragging = true; });
    connect(m_slider, &QSlider::sliderMoved, this, [this](int v) {
        m_progress = v / 2.0;
        refresh();
    });
    connect(m_slider, &QSlider::sliderReleased, this,
        [this] { seekToProgress(m_slider->value() / 2.0); });
    row->addWidget(m_position);
    row->addWidget(m_slider);
    row->addWidget(m_duration);
    m_close = new MarkButton(MarkButton::Mark::close, ri(50) + 2 * ri(5), this);
    connect(m_close, &QAbstractButton::clicked, this, [this] { UI::closePopup(this); });
    m_bigPlay = new MarkButton(MarkButton::Mark::bigPlay, ri(100), this);
    connect(m_bigPlay, &QAbstractButton::clicked, this, [this] { play(); });
    refresh();
}

QString ChatVideoPlayer::positionText() const
{
    return MediaContent::videoTimeText(m_positionMs / 1000);
}

QString ChatVideoPlayer::durationText() const
{
    return MediaContent::videoTimeText(m_durationMs / 1000);
}

// Brings all controls in line with the fields, so callers change the fields first. It uses every
// widget made in build(), which therefore calls it last.
void ChatVideoPlayer::refresh()
{
    // The cast holds because build() stores a MarkButton there; the field has the wider type as
    // that class is local to this source.
    static_cast<MarkButton *>(m_play)->setMark(
        !m_playing || m_buffering ? MarkButton::Mark::play : MarkButton::Mark::pause);
    m_position->setText(positionText());
    m_duration->setText(durationText());
    if (!m_dragging) {
        // Blocked signals keep a move by code from being taken for the user's. Progress 25 puts
        // the handle at 50.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(qRound(m_progress * 2));
    }
    m_bar->setVisible(m_controlsShown);
    m_close->setVisible(m_controlsShown);
    m_spinner->setVisible(!m_initialized || m_buffering);
    m_bigPlay->setVisible(m_initialized && !m_playing);
    m_bar->adjustSize();
    // New time texts can change the bar's width, so it is placed again; resizeEvent does not read
    // its argument and takes null.
    resizeEvent(nullptr);
}

void ChatVideoPlayer::restartHideTimer()
{
    m_hideTimer.start(hideControlsAfterMs);
}

// At the end of the video, playing starts over from 0; m_progress is reset at once rather than
// with the next position report.
void ChatVideoPlayer::play()
{
    if (!m_player)
        return;
    if (m_progress >= 100) {
        m_player->setPosition(0);
        m_progress = 0;
    }
    m_player->play();
}

void ChatVideoPlayer::pause()
{
    if (m_player)
        m_player->pause();
}

// Pauses, moves, then plays on unless the target is the very end, where it stays paused. A value
// of 75 in a video of 120 000 ms seeks to 90 000. m_dragging is cleared before refresh() so that
// the handle takes the clamped value.
void ChatVideoPlayer::seekToProgress(qreal value)
{
    m_dragging = false;
    m_hideTimer.stop();
    m_progress = qBound<qreal>(0, value, 100);
    refresh();
    if (!m_player)
        return;
    m_player->pause();
    const qint64 duration = m_durationMs > 0 ? m_durationMs : m_player->duration();
    m_player->setPosition(qint64(m_progress / 100 * duration));
    if (m_progress < 100)
        m_player->play();
}

void ChatVideoPlayer::toggleControls()
{
    // A timer left running would soon hide controls just called up; they now stay until toggled
    // again or until a playing report starts it anew.
    m_hideTimer.stop();
    m_controlsShown = !m_controlsShown;
    refresh();
}

void ChatVideoPlayer::resizeEvent(QResizeEvent *)
{
    if (m_view)
        m_view->setGeometry(rect());
    m_spinner->move(width() / 2 - m_spinner->width() / 2, height() / 2 - m_spinner->height() / 2);
    m_bigPlay->move(width() / 2 - m_bigPlay->width() / 2, height() / 2 - m_bigPlay->height() / 2);
    // The close button under the bar, both 50 above the bottom edge.
    const int bottom = height() - ri(50);
    m_close->move(width() / 2 - m_close->width() / 2, bottom - m_close->height());
    const QSize bar = m_bar->sizeHint();
    // With ri(n) equal to n and a height of 1000, a close button 60 high starts at 890 and a bar
    // 62 high at 778.
    m_bar->setGeometry(width() / 2 - bar.width() / 2, m_close->y() - ri(50) - bar.height(),
        bar.width(), bar.height());
    // The one raised later lies on top; the picture, lowered in build(), stays below them all.
    m_spinner->raise();
    m_bigPlay->raise();
    m_bar->raise();
    m_close->raise();
}

void ChatVideoPlayer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}

bool ChatVideoPlayer::eventFilter(QObject *watched, QEvent *event)
{
    // The handlers read only the button, so the view's own coordinates do no harm. Returning true
    // keeps these two events from the view itself.
    if (watched == m_view) {
        if (event->type() == QEvent::MouseButtonRelease) {
            mouseReleaseEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
        if (event->type() == QEvent::MouseButtonDblClick) {
            mouseDoubleClickEvent(static_cast<QMouseEvent *>(event));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ChatVideoPlayer::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        toggleControls();
}

void ChatVideoPlayer::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The first click of the pair already toggled the controls; put them back.
    toggleControls();
    if (QWidget *w = window())
        w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
}

void ChatVideoPlayer::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_Escape:
        UI::closePopup(this);
        break;
    case Qt::Key_Space:
        m_playing ? pause() : play();
        break;
    case Qt::Key_F:
        // The XOR flips only the full-screen bit and keeps others, such as maximized.
        if (QWidget *w = window())
            w->setWindowState(w->windowState() ^ Qt::WindowFullScreen);
        break;
    default:
        // Other keys go to the base class and must skip the accept() below, so that a parent can
        // still get them.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}
