/*
 * Draws a teardrop with a letter in a small widget that lets mouse events through. Positions are
 * given for a square painter's area rather than for the widget, and areaOrigin() links the two:
 * placeArea() subtracts it and paintEvent() adds it, so both must use the same offset. paint()
 * itself depends only on its arguments.
 */
#include "contacts/index_bubble.h"

#include "foundation/app_theme.h"
#include "shell/components/quil_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <numbers>

namespace {
// The drop, turned towards the bar, reaches about 48 left of the area's left edge and 25 below
// its bottom; nothing is drawn right of the tip.
constexpr qreal kLeftRoom = 56;
constexpr qreal kTopRoom = 0;
constexpr qreal kWidth = kLeftRoom + 4;
// The widget comes to 60 by 70. The area starts at x = 56, so just 4 of its 40 pixels lie inside,
// which is enough because the drop hangs to the left.
constexpr qreal kHeight = kTopRoom + IndexBubble::kArea + 30;
} // namespace

IndexBubble::IndexBubble(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("indexBubble"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    resize(qCeil(kWidth), qCeil(kHeight));
    hide();
}

void IndexBubble::setLetter(const QString &letter)
{
    if (m_letter == letter)
        return;
    m_letter = letter;
    update();
}

QPointF IndexBubble::areaOrigin()
{
    return QPointF(kLeftRoom, kTopRoom);
}

void IndexBubble::placeArea(const QPointF &areaTopLeft)
{
    // An area at (270, 96) puts the widget at (214, 96).
    move((areaTopLeft - areaOrigin()).toPoint());
}

void IndexBubble::paint(QPainter &p, qreal w, qreal h, const QString &letter, const QColor &bubble,
    const QColor &letterColor, qreal letterSize)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(w / 2, h / 2);
    // From the tip up, then the large clockwise arc round to the right of the tip.
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0, -w / 2);
    // The arc starts at the circle's leftmost point, where the line ended, and sweeps 270 degrees
    // to its lowest point; closing the path then runs back to the tip.
    path.arcTo(QRectF(0, -w, w, w), 180, -270);
    path.closeSubpath();
    const QRectF bounds = path.boundingRect();
    p.save();
    // For a 40 by 40 area this moves the origin from the centre (20, 20) to (0, 40), the
    // bottom-left corner. The rotation by 216 degrees that follows therefore turns the drop about
    // its tip.
    p.translate(-bounds.width() / 2, bounds.height() / 2);
    p.rotate(1.2 * 180);
    p.setPen(QPen(bubble, 2));
    p.setBrush(bubble);
    p.drawPath(path);
    p.restore();
    // The origin is back at the centre here, so the letter is placed apart from the drop's
    // rotation and stays upright. At 40 by 40 with size 24 its box starts about 36.7 left of the
    // area and 32 below its top.
    p.translate(-w, -h / 2);
    const QFont font = QuilFont::make(letterSize);
    p.setFont(font);
    p.setPen(letterColor);
    const QFontMetricsF fm(font);
    p.drawText(QRectF(-w / 2.4, (h - letterSize) / 2 + letterSize, fm.horizontalAdvance(letter) + 1,
                   fm.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, letter);
    p.restore();
}

void IndexBubble::paintEvent(QPaintEvent *)
{
    if (m_letter.isEmpty())
        return;
    QPainter p(this);
    p.translate(areaOrigin());
    paint(p, kArea, kArea, m_letter, AppTheme::current().primary, Qt::white, kLetterSize);
}
