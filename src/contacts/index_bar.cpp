/*
 * Turns presses and drags on a strip of letters into calls of the onMove callback. Row numbers
 * carry the logic: hitAt() maps a position to a row, rowRect() maps it back, and m_mark holds the
 * highlighted row, with letter k stored at index k - 1. A press starts a drag, moves report the
 * letters passed, and the release ends the drag or reports a tap. The bubble is a separate widget
 * that updateBubble() shows, places or hides from the current state.
 */
#include "contacts/index_bar.h"

#include "contacts/index_bubble.h"
#include "foundation/app_theme.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_font.h"

#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {
// A press that moves this far is a drag, not a tap.
constexpr qreal kDragStart = 4;
constexpr QRgb kLetterColor = 0xDE000000; // black at 87 %
constexpr qreal kLetterFontPx = 12;
} // namespace

IndexBar::IndexBar(std::function<void(const QString &)> onMove, QWidget *parent)
    : QWidget(parent)
    , m_onMove(std::move(onMove))
{
    setObjectName(QStringLiteral("indexBar"));
    setAttribute(Qt::WA_TranslucentBackground);
    m_markReset.setSingleShot(true);
    connect(&m_markReset, &QTimer::timeout, this, [this] {
        if (isVisible())
            setMark(-1);
    });
    // The bubble belongs to the parent, so its life is not tied to the bar's, and the QPointer
    // turns null if it goes first. A bar without a parent has no bubble.
    if (parent) {
        m_bubble = new IndexBubble(parent);
        m_bubble->setLetter(QString());
    }
    setFixedSize(sizeHint());
}

IndexBubble *IndexBar::bubble() const
{
    return m_bubble;
}

void IndexBar::setLetters(const QStringList &letters, int currentIndex)
{
    // During a drag the new letters and index are ignored, so rows do not shift under the pointer.
    // The exception is a mark beyond the end of the new list, when both are taken over. The clamp
    // below then keeps the mark in range: index 9 with 3 letters becomes 3.
    if (!m_dragging || m_mark > letters.size()) {
        m_letters = letters;
        m_mark = currentIndex;
    }
    if (m_mark > m_letters.size())
        m_mark = int(m_letters.size());
    setFixedSize(sizeHint());
    updateBubble();
    update();
}

QSize IndexBar::sizeHint() const
{
    return QSize(kWidth, kSearchRowHeight + kLetterHeight * int(m_letters.size()));
}

int IndexBar::hitAt(qreal y) const
{
    if (y < kSearchRowHeight)
        return -1;
    // The first letter starts at 26, so y = 45 gives floor(19 / 20) + 1 = 1 and y = 46 gives 2.
    // With 3 letters, y = 90 works out as 4, past the end, and becomes 0.
    const int k = int(std::floor((y - kSearchRowHeight) / kLetterHeight)) + 1;
    return k <= m_letters.size() ? k : 0;
}

QRectF IndexBar::rowRect(int row) const
{
    if (row <= 0)
        return QRectF(0, 0, kWidth, kSearchRowHeight);
    return QRectF(0, kSearchRowHeight + (row - 1) * kLetterHeight, kWidth, kLetterHeight);
}

QPointF IndexBar::bubbleAreaTopLeft(int m) const
{
    // The first letter's middle is at 26 + 10 = 36, so its 40 high area starts at -4, above the
    // bar's own top.
    return QPointF(kBubbleLeft, rowRect(m).center().y() - IndexBubble::kArea);
}

void IndexBar::setMark(int mark)
{
    m_mark = mark;
    updateBubble();
    update();
}

void IndexBar::updateBubble()
{
    if (!m_bubble)
        return;
    const bool show = m_dragging && m_mark >= 1 && m_mark <= m_letters.size() && isVisible();
    if (!show) {
        m_bubble->hide();
        return;
    }
    m_bubble->setLetter(m_letters.at(m_mark - 1));
    // The bubble is a sibling of the bar, so it needs the position in the parent's coordinates.
    m_bubble->placeArea(mapToParent(bubbleAreaTopLeft(m_mark)));
    m_bubble->show();
    m_bubble->raise();
}

void IndexBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = (kSearchRowHeight - kSearchIcon) / 2.0;
    AssetIcon::paint(p, QRectF((kWidth - kSearchIcon) / 2.0, inset, kSearchIcon, kSearchIcon),
        QStringLiteral("assets/images/search.png"));
    const QFont font = QuilFont::make(kLetterFontPx);
    p.setFont(font);
    for (int k = 1; k <= m_letters.size(); ++k) {
        const QRectF row = rowRect(k);
        if (k == m_mark) {
            const qreal d = qMin(row.width(), row.height());
            p.setPen(Qt::NoPen);
            p.setBrush(AppTheme::current().primary);
            p.drawEllipse(QRectF(row.center().x() - d / 2, row.center().y() - d / 2, d, d));
            p.setPen(Qt::white);
        } else {
            p.setPen(QColor::fromRgba(kLetterColor));
        }
        p.drawText(row, Qt::AlignCenter, m_letters.at(k - 1));
    }
}

void IndexBar::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // The timer of an earlier tap would otherwise clear the mark of this press.
    m_markReset.stop();
    m_pressY = e->position().y();
    m_moved = false;
    // This must be set before setMark(), because updateBubble() shows the bubble only while
    // dragging.
    m_dragging = true;
    setMark(hitAt(m_pressY));
}

void IndexBar::mouseMoveEvent(QMouseEvent *e)
{
    if (!m_dragging)
        return;
    const qreal y = e->position().y();
    // The threshold holds only until it is first passed; after that even the smallest move counts.
    if (!m_moved && std::abs(y - m_pressY) < kDragStart)
        return;
    m_moved = true;
    const int b = hitAt(y);
    // Over the search row each move reports "-1", while a letter is reported only when it differs
    // from the mark. Below the last letter the hit is 0 and the previous mark stays.
    if (b < 0) {
        m_onMove(QStringLiteral("-1"));
        setMark(b);
    } else if (b >= 1 && b != m_mark) {
        setMark(b);
        m_onMove(m_letters.at(b - 1));
    }
}

void IndexBar::mouseReleaseEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton || !m_dragging)
        return;
    const bool tap = !m_moved;
    const int hit = hitAt(e->position().y());
    m_dragging = false;
    setMark(-1);
    // A drag has reported its letters on the way. A tap counts only when it is released inside the
    // bar.
    if (!tap || !rect().contains(e->position().toPoint()))
        return;
    if (hit < 0) {
        m_onMove(QStringLiteral("-1"));
    } else if (hit >= 1) {
        m_onMove(m_letters.at(hit - 1));
        // The mark was cleared above, so the timer ends a mark set in the meantime, such as one
        // from setLetters().
        m_markReset.start(markResetMs);
    }
}

void IndexBar::moveEvent(QMoveEvent *)
{
    // The bubble does not move with its sibling, so it is placed again.
    updateBubble();
}

void IndexBar::hideEvent(QHideEvent *)
{
    // Hiding the bar does not hide a sibling widget, so the bubble is hidden explicitly.
    if (m_bubble)
        m_bubble->hide();
}
