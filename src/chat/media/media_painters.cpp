/*
 * Measures and paints images, videos, file cards, voice rows and their progress marks with a
 * painter the caller supplies. Nothing that changes is kept between calls: movement comes from the
 * millisecond count passed in, so the caller has to repaint with a growing count. The size
 * functions and their painters measure text with the same fonts and constants, so a change to one
 * side must be made on the other. ring() draws the progress marks except the upload bar, and
 * voiceLayout() gives voiceRow() and voiceSliderValue() a common geometry.
 */
#include "chat/media/media_painters.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace MediaPaint {

namespace {

QColor primary()
{
    return AppTheme::current().primary;
}

QFont pixelFont(qreal px, int weight = QFont::Normal)
{
    QFont f;
    // QFont refuses a pixel size of 0 or less, so a very small scale still yields 1.
    f.setPixelSize(qMax(1, qRound(px)));
    f.setWeight(QFont::Weight(weight));
    return f;
}

QString expiredText()
{
    return lg(QStringLiteral("The file has expired or has been cleaned up"));
}

constexpr int kBrokenSide = 100;
constexpr int kBrokenGap = 20;
constexpr qreal kBrokenTextPx = 14;

} // namespace

void ring(QPainter &p, const QRectF &rect, qreal stroke, std::optional<qreal> value,
    const QColor &track, const QColor &color, int animationMs)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A pen is centred on its path, so the path moves in by half the stroke to keep the ring
    // inside rect: 80 across with stroke 8 gives a path 72 across.
    const QRectF r = rect.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
    QPen pen(track, stroke, Qt::SolidLine, Qt::FlatCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(r);
    pen.setColor(color);
    p.setPen(pen);
    if (value) {
        // drawArc counts in sixteenths of a degree, from three o'clock, counterclockwise when
        // positive. Starting at 90 * 16 with a negative span therefore fills clockwise from the
        // top: 0.25 gives -1440, a quarter turn.
        const int span = int(-qBound<qreal>(0, *value, 1) * 360 * 16);
        if (span != 0)
            p.drawArc(r, 90 * 16, span);
    } else {
        // One clockwise turn per 1000 ms: at 250 ms start is -90 * 16, so the 100 degree arc
        // begins at three o'clock.
        const int start = -int((animationMs % 1000) * 360 / 1000.0) * 16;
        p.drawArc(r, 90 * 16 + start, -100 * 16);
    }
    p.restore();
}

void uploadRing(QPainter &p, const QRect &box, qreal fraction, qreal scale, int animationMs)
{
    const qreal side = 80 * scale;
    const QRectF r(
        box.center().x() + 0.5 - side / 2, box.center().y() + 0.5 - side / 2, side, side);
    // fraction always fills the optional, so this ring never turns and animationMs has no effect
    // on it.
    ring(p, r, 8 * scale, fraction, QColor(255, 255, 255, 150), primary(), animationMs);
}

void spinner(QPainter &p, const QRect &box, qreal side, int animationMs)
{
    // QRect::center() is a whole pixel, and 0.5 moves to its middle: a box 101 wide at 0 gives
    // 50.5.
    const QRectF r(
        box.center().x() + 0.5 - side / 2, box.center().y() + 0.5 - side / 2, side, side);
    ring(p, r, qMax<qreal>(2, side / 12), std::nullopt, Qt::transparent, primary(), animationMs);
}

void playCircle(QPainter &p, const QRect &box, qreal side)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c = QRectF(box).center();
    const QRectF r(c.x() - side / 2, c.y() - side / 2, side, side);
    p.setPen(QPen(QColor(255, 255, 255, 230), qMax<qreal>(1.5, side / 20)));
    p.setBrush(QColor(0, 0, 0, 90));
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    QPainterPath tri;
    // The triangle reaches further right than left of the centre, because most of its area lies
    // near its left edge. At side 80, t is 28.8 and the mark runs from 11.5 left to 15.8 right.
    const qreal t = side * 0.36;
    tri.moveTo(c.x() - t * 0.4, c.y() - t / 2);
    tri.lineTo(c.x() + t * 0.55, c.y());
    tri.lineTo(c.x() - t * 0.4, c.y() + t / 2);
    tri.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 240));
    p.drawPath(tri);
    p.restore();
}

void coverPixmap(QPainter &p, const QRect &rect, const QPixmap &pm)
{
    if (pm.isNull())
        return;
    const QSizeF src = pm.deviceIndependentSize();
    // Finds the part of the picture that fills rect once enlarged or reduced. A 400 by 300 picture
    // in a 100 by 100 rect is fitted to 133.3 by 100, so k is 1/3, shown is 300 by 300, and from
    // starts at x 50, cutting 50 from each side.
    const QSizeF fitted = src.scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    const qreal k = src.width() > 0 ? fitted.width() / src.width() : 1;
    const QSizeF shown(rect.width() / k, rect.height() / k);
    const QRectF from((src.width() - shown.width()) / 2, (src.height() - shown.height()) / 2,
        shown.width(), shown.height());
    // The sums above are in device independent units, but drawPixmap takes its source rectangle in
    // the pixmap's own pixels; without the factor, a pixmap of ratio 2 would show only a quarter
    // of the wanted area.
    const qreal dpr = pm.devicePixelRatio();
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(QRectF(rect), pm,
        QRectF(from.x() * dpr, from.y() * dpr, from.width() * dpr, from.height() * dpr));
    p.restore();
}

QSize brokenFileSize(qreal textScale, int maxWidth)
{
    const QFontMetrics fm(pixelFont(kBrokenTextPx * textScale));
    const int width = qMax(0, maxWidth);
    // The height of 10000 only leaves room for wrapping. With maxWidth 80 and a text 60 by 17, the
    // result is 80 by 137: the 100 minimum yields to maxWidth, and the height is 100 + 17 + 20.
    const QRect text = fm.boundingRect(
        QRect(0, 0, width, 10000), Qt::AlignHCenter | Qt::TextWordWrap, expiredText());
    return { qMin(width, qMax(kBrokenSide, text.width())),
        kBrokenSide + text.height() + kBrokenGap };
}

void brokenFile(QPainter &p, const QRect &rect, qreal textScale)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect, QColor(0xFFF7F7F7));
    // A picture with a torn corner.
    const QRectF icon(
        rect.center().x() - kBrokenSide / 2.0 + 0.5, rect.top(), kBrokenSide, kBrokenSide);
    // The icon is in plain pixels and does not follow textScale; these insets leave a frame of 56
    // by 48 for the drawing.
    const QRectF frame = icon.adjusted(22, 26, -22, -26);
    p.setPen(QPen(QColor(0xFFBBBBBB), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath outline;
    outline.moveTo(frame.topLeft());
    outline.lineTo(frame.right() - 14, frame.top());
    outline.lineTo(frame.right() - 20, frame.center().y() - 2);
    outline.lineTo(frame.right() - 8, frame.center().y() + 4);
    outline.lineTo(frame.right() - 14, frame.bottom());
    outline.lineTo(frame.bottomLeft());
    outline.closeSubpath();
    p.drawPath(outline);
    QPainterPath torn;
    torn.moveTo(frame.right() - 6, frame.top());
    torn.lineTo(frame.right(), frame.top());
    torn.lineTo(frame.right(), frame.bottom());
    torn.lineTo(frame.right() - 4, frame.bottom());
    torn.lineTo(frame.right(), frame.center().y() + 4);
    p.drawPath(torn);
    p.drawEllipse(QPointF(frame.left() + 12, frame.top() + 12), 4, 4);
    p.drawPolyline(QPolygonF({ QPointF(frame.left() + 4, frame.bottom() - 4),
        QPointF(frame.left() + 18, frame.bottom() - 18),
        QPointF(frame.left() + 28, frame.bottom() - 8) }));
    p.setPen(QColor(0xFF999999));
    p.setFont(pixelFont(kBrokenTextPx * textScale));
    // Takes off the same icon side and gap that brokenFileSize() added, so a rect of that size
    // leaves just the measured text height.
    p.drawText(QRect(rect.left(), rect.top() + kBrokenSide, rect.width(),
                   rect.height() - kBrokenSide - kBrokenGap),
        Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, expiredText());
    p.restore();
}

QSize loadingBoxSize(qreal scale)
{
    const int side = qRound(150 * scale);
    return { side, side };
}

void loadingBox(
    QPainter &p, const QRect &rect, qreal scale, std::optional<qreal> value, int animationMs)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFEEEEEE));
    p.drawRoundedRect(QRectF(rect), 10 * scale, 10 * scale);
    p.restore();
    const qreal side = 50 * scale;
    const QRectF r(
        rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2, side, side);
    // The track is transparent, so a value of 0 shows an empty box, while an absent value shows
    // the turning arc.
    ring(p, r, qMax<qreal>(2, 4 * scale), value, Qt::transparent, primary(), animationMs);
}

// Only shrinks, keeping the proportions: 1000 by 500 in 300 by 300 gives 300 by 150, and a smaller
// picture keeps its size. An empty or invalid natural size gives an invalid size back.
QSize fitImage(QSize natural, int maxWidth, int maxHeight, int minWidth)
{
    if (!natural.isValid() || natural.isEmpty())
        return {};
    QSize s = natural;
    if (s.width() > maxWidth || s.height() > maxHeight)
        s = natural.scaled(maxWidth, maxHeight, Qt::KeepAspectRatio);
    // Integer scaling can bring a side to 0: 2000 by 2 in 300 by 300 becomes 300 by 0, raised here
    // to 300 by 1.
    s = s.expandedTo(QSize(1, 1));
    if (s.width() < minWidth)
        s.setWidth(qMin(minWidth, maxWidth));
    return s;
}

QSize emptyVideoSize(qreal scale)
{
    return { qRound(200 * scale), qRound(360 * scale) };
}

void video(QPainter &p, const QRect &rect, const VideoLook &look, qreal scale, int animationMs)
{
    p.fillRect(rect, Qt::black);
    if (!look.thumbnail.isNull()) {
        const QSize shown = look.thumbnail.deviceIndependentSize().toSize().scaled(
            rect.size(), Qt::KeepAspectRatio);
        // The 1 makes up for center() rounding down: in a rect 100 wide at 0 the centre is 49, and
        // a picture 100 wide starts at 49 - 50 + 1 = 0.
        const QRect target(rect.center().x() - shown.width() / 2 + 1,
            rect.center().y() - shown.height() / 2 + 1, shown.width(), shown.height());
        // target already has the thumbnail's proportions up to rounding, so the whole picture
        // shows, with black left beside or above it.
        coverPixmap(p, target, look.thumbnail);
    }
    // waiting goes before sending. A message that is sending and has its thumbnail gets neither
    // mark, which leaves the middle free.
    if (look.waiting)
        spinner(p, rect, 50 * scale, animationMs);
    else if (!look.sending)
        playCircle(p, rect, 80 * scale);
    if (!look.timeText.isEmpty()) {
        p.save();
        p.setPen(Qt::white);
        p.setFont(pixelFont(24 * scale));
        const int m = qRound(5 * scale);
        p.drawText(rect.adjusted(m, m, -m, -m), Qt::AlignRight | Qt::AlignBottom, look.timeText);
        p.restore();
    }
}

namespace {

constexpr int kIconSide = 35;
constexpr int kCardPadding = 10;
constexpr int kIconGap = 10;

QFont cardNameFont(qreal textScale)
{
    const TextStyle &s = AppTheme::current().headlineSmall;
    return pixelFont(s.size * 0.5 * textScale, QFont::Normal);
}
QFont cardStatusFont(qreal textScale)
{
    return pixelFont(AppTheme::current().bodyMedium.size * 0.5 * textScale);
}

// An empty result makes both fileCardSize() and fileCard() leave out the status row.
QString statusLine(const FileCardLook &look)
{
    if (look.downloading)
        return lg(QStringLiteral("The file is downloading..."));
    return look.size;
}

} // namespace

QSize fileCardSize(const FileCardLook &look, int width, qreal, qreal textScale)
{
    // Must stay equal to the text width in fileCard(), or the name would wrap into other lines
    // than were measured. The minimum of 10 keeps a very narrow card from asking for a zero or
    // negative width.
    const int textWidth = qMax(10, width - kIconSide - kIconGap);
    const QFontMetrics name(cardNameFont(textScale));
    const QRect nameBox = name.boundingRect(
        QRect(0, 0, textWidth, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, look.name);
    int text = nameBox.height();
    if (!statusLine(look).isEmpty())
        text += QFontMetrics(cardStatusFont(textScale)).height();
    // The icon sets the least height: a name 17 high without a status gives 35 + 20 = 55, while a
    // name 40 high with a status of 16 gives 56 + 20 = 76.
    return { width, qMax(kIconSide, text) + 2 * kCardPadding };
}

void fileTypeIcon(QPainter &p, const QRectF &rect, const QString &typeName)
{
    static const QHash<QString, QPair<QColor, QString>> looks {
        { "image", { QColor(0xFF3FB27F), "IMG" } },
        { "video", { QColor(0xFF7A5AF8), "VID" } },
        { "audio", { QColor(0xFFF59E0B), "AUD" } },
        { "word", { QColor(0xFF2B6CD4), "W" } },
        { "zip", { QColor(0xFF8D6E63), "ZIP" } },
        { "excel", { QColor(0xFF1E8E4E), "X" } },
        { "ppt", { QColor(0xFFE0592A), "P" } },
        { "pdf", { QColor(0xFFD93A3A), "PDF" } },
        { "unknown", { QColor(0xFF9AA1AC), "?" } },
    };
    // A type name missing from the table gets the look of "unknown".
    const auto look = looks.value(typeName, looks.value(QStringLiteral("unknown")));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The sheet takes the middle 80 percent of the width, with its top right corner cut by fold.
    // For an icon 35 across the margins are 3.5 and fold is 9.8; the lighter triangle below fills
    // the cut as the folded corner.
    const qreal fold = rect.width() * 0.28;
    QPainterPath sheet;
    sheet.moveTo(rect.topLeft() + QPointF(rect.width() * 0.1, 0));
    sheet.lineTo(rect.right() - rect.width() * 0.1 - fold, rect.top());
    sheet.lineTo(rect.right() - rect.width() * 0.1, rect.top() + fold);
    sheet.lineTo(rect.right() - rect.width() * 0.1, rect.bottom());
    sheet.lineTo(rect.left() + rect.width() * 0.1, rect.bottom());
    sheet.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(look.first);
    p.drawPath(sheet);
    p.setBrush(look.first.lighter(140));
    QPainterPath corner;
    corner.moveTo(rect.right() - rect.width() * 0.1 - fold, rect.top());
    corner.lineTo(rect.right() - rect.width() * 0.1 - fold, rect.top() + fold);
    corner.lineTo(rect.right() - rect.width() * 0.1, rect.top() + fold);
    corner.closeSubpath();
    p.drawPath(corner);
    p.setPen(Qt::white);
    // Longer labels get smaller letters to fit the sheet: at height 35, "PDF" is 9 pixels and "W"
    // is 14.
    QFont f = pixelFont(rect.height() * (look.second.size() > 1 ? 0.26 : 0.4), QFont::Bold);
    p.setFont(f);
    // Lowering only the top edge moves the centred label down by half of that amount, away from
    // the fold.
    p.drawText(rect.adjusted(0, fold * 0.6, 0, 0), Qt::AlignCenter, look.second);
    p.restore();
}

void fileCard(QPainter &p, const QRect &rect, const FileCardLook &look, qreal, qreal textScale,
    int animationMs)
{
    const QRectF icon(rect.left(), rect.top() + kCardPadding, kIconSide, kIconSide);
    fileTypeIcon(p, icon, Global::getFileTypeName(look.file));
    if (look.downloading) {
        const QRectF r(icon.center().x() - 10, icon.center().y() - 10, 20, 20);
        // An unknown total counts as 0, which shows the bare track and not a turning arc. The cast
        // avoids integer division: 50 of 200 gives 0.25.
        const qreal value
            = look.total > 0 ? qBound(0.0, double(look.received) / look.total, 1.0) : 0.0;
        ring(p, r, 2, value, QColor(255, 255, 255, 200), primary(), animationMs);
    }
    const int textLeft = rect.left() + kIconSide + kIconGap;
    // right() is left + width - 1, so adding 1 gives width - 45, the same as in fileCardSize().
    const int textWidth = qMax(10, rect.right() + 1 - textLeft);
    p.save();
    const QFont nameFont = cardNameFont(textScale);
    const QFontMetrics nm(nameFont);
    const QRect nameBox = nm.boundingRect(
        QRect(0, 0, textWidth, 10000), Qt::TextWordWrap | Qt::TextWrapAnywhere, look.name);
    p.setFont(nameFont);
    p.setPen(AppTheme::current().headlineSmall.color);
    p.drawText(QRect(textLeft, rect.top() + kCardPadding, textWidth, nameBox.height()),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, look.name);
    const QString status = statusLine(look);
    if (!status.isEmpty()) {
        const QFont sf = cardStatusFont(textScale);
        p.setFont(sf);
        p.setPen(look.onOwnBubble ? QColor(0, 0, 0, 150) : AppTheme::current().bodyMedium.color);
        const int y = rect.top() + kCardPadding + nameBox.height();
        // fileCardSize() reserves a single line for the status, so a longer text is elided and not
        // wrapped.
        p.drawText(QRect(textLeft, y, textWidth, QFontMetrics(sf).height()),
            Qt::AlignLeft | Qt::AlignTop,
            QFontMetrics(sf).elidedText(status, Qt::ElideRight, textWidth));
    }
    p.restore();
}

void uploadBar(QPainter &p, const QRect &contentRect, qreal fraction, qreal)
{
    constexpr qreal h = 8, radius = 8;
    // bottom() is the last pixel row, so the 1 puts the bar's lower edge on the content's: a
    // content 76 high at 0 gets a bar from 68 to 76.
    const QRectF bar(contentRect.left(), contentRect.bottom() + 1 - h, contentRect.width(), h);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    // A corner radius of 4 is half the bar's height, which makes the ends fully round.
    p.drawRoundedRect(bar, radius / 2, radius / 2);
    const qreal f = qBound<qreal>(0, fraction, 1);
    if (f > 0) {
        p.setBrush(primary());
        p.drawRoundedRect(
            QRectF(bar.left(), bar.top(), bar.width() * f, h), radius / 2, radius / 2);
    }
    p.restore();
}

namespace {
constexpr qreal kVoiceTimePx = 14;
}

VoiceLayout voiceLayout(bool isRight, qreal scale, qreal textScale, const QString &timeText)
{
    VoiceLayout l;
    const int button = qRound(40 * scale);
    const int gap = qRound(10 * scale);
    const int sliderW = qRound(300 * scale);
    const int sliderH = qRound(60 * scale);
    const QFontMetrics fm(pixelFont(kVoiceTimePx * textScale));
    // An empty duration still reserves the width of "00:00", so the row does not collapse before
    // the text is known.
    const int timeW = fm.horizontalAdvance(timeText.isEmpty() ? QStringLiteral("00:00") : timeText);
    const int h = qMax(qMax(button, sliderH), fm.height());
    const int width = button + gap + sliderW + gap + timeW;
    auto vcenter = [h](int w, int hh, int x) { return QRect(x, (h - hh) / 2, w, hh); };
    // Both orders use the same widths, only mirrored. At scale 1 with a time 40 wide, the left row
    // has button 0, slider 50, time 360; the right one has time 0, slider 50, button 360.
    if (!isRight) {
        l.button = vcenter(button, button, 0);
        l.slider = vcenter(sliderW, sliderH, button + gap);
        l.time = vcenter(timeW, fm.height(), button + gap + sliderW + gap);
    } else {
        l.time = vcenter(timeW, fm.height(), 0);
        l.slider = vcenter(sliderW, sliderH, timeW + gap);
        l.button = vcenter(button, button, timeW + gap + sliderW + gap);
    }
    const int thumb = qRound(10 * scale);
    // Moves in by the thumb's radius, so the thumb stays inside the slider's box at both ends: 300
    // wide leaves a track of 280 at scale 1.
    l.track = l.slider.adjusted(thumb, 0, -thumb, 0);
    l.size = { width, h };
    return l;
}

// x counts from the row's own left edge, as the layout does, so a caller first takes off the row's
// position. With the track at 60 and 280 wide, x 131 gives 0.2536, rounded to 51 half steps, which
// is 25.5. Positions outside the track give 0 or 100.
qreal voiceSliderValue(const VoiceLayout &layout, int x)
{
    if (layout.track.width() <= 0)
        return 0;
    const qreal f = qBound<qreal>(0, qreal(x - layout.track.left()) / layout.track.width(), 1);
    return std::round(f * 200) / 2; // 200 divisions
}

void voiceRow(QPainter &p, const QRect &rect, const VoiceLook &look, qreal scale, qreal textScale,
    int animationMs)
{
    const VoiceLayout l = voiceLayout(look.isRight, scale, textScale, look.timeText);
    p.save();
    // The layout starts at 0, 0, so moving the painter places the whole row; the coordinates below
    // are local to it.
    p.translate(rect.topLeft());
    p.setRenderHint(QPainter::Antialiasing);
    if (!look.ready) {
        // Blinks with a period of 1 s until the file is there.
        const qreal phase = (animationMs % 1000) / 1000.0;
        // The cosine swings the opacity between 1 at 0 ms and 0.45 at 500 ms, and it applies to
        // everything drawn until restore().
        p.setOpacity(0.45 + 0.55 * (0.5 + 0.5 * std::cos(phase * 2 * M_PI)));
    }
    // Button.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFF3F3F3));
    p.drawEllipse(QRectF(l.button));
    const QPointF c = QRectF(l.button).center();
    // Plain pixels: the mark keeps its size while the button around it follows scale.
    const qreal icon = 16;
    p.setBrush(QColor(0xFF222222));
    if (look.playing) {
        const qreal bw = icon * 0.28;
        p.drawRect(QRectF(c.x() - icon * 0.35, c.y() - icon / 2, bw, icon));
        p.drawRect(QRectF(c.x() + icon * 0.35 - bw, c.y() - icon / 2, bw, icon));
    } else {
        QPainterPath tri;
        tri.moveTo(c.x() - icon * 0.3, c.y() - icon / 2);
        tri.lineTo(c.x() + icon * 0.45, c.y());
        tri.lineTo(c.x() - icon * 0.3, c.y() + icon / 2);
        tri.closeSubpath();
        p.drawPath(tri);
    }
    // Slider: track 2 high, thumb radius 10.
    const qreal y = QRectF(l.slider).center().y();
    // Until the file is ready, progress is ignored and the thumb rests at the start. Afterwards 25
    // on a track of 280 puts it 70 from the track's left.
    const qreal value = look.ready ? qBound<qreal>(0, look.progress, 100) / 100 : 0;
    const qreal x = l.track.left() + l.track.width() * value;
    p.setBrush(QColor(0xFFEEEEEE));
    p.drawRect(QRectF(l.track.left(), y - 1, l.track.width(), 2));
    p.setBrush(look.primary);
    p.drawRect(QRectF(l.track.left(), y - 1, x - l.track.left(), 2));
    // This radius matches the inset of the track in voiceLayout(); change both together.
    p.drawEllipse(QPointF(x, y), 10 * scale, 10 * scale);
    // Duration.
    p.setPen(QColor(0xFF222222));
    p.setFont(pixelFont(kVoiceTimePx * textScale));
    p.drawText(l.time, Qt::AlignCenter, look.timeText);
    p.restore();
}

} // namespace MediaPaint
