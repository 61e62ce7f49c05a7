/*
 * Measures, paints and hit-tests the notices of a chat. layout() breaks the text into lines and
 * fixes the box, and its result is then handed to paint() and linkAt(), which do no line breaking
 * of their own. Both shift between box and text by the same offset, so a change to one needs the
 * same change in the other, or taps would miss the links. Links are character ranges in the
 * laid-out text, not in the message's data.
 */
#include "chat/bubbles/notice_message.h"

#include "foundation/bidi_text.h"
#include "foundation/lg.h"

#include <QPainter>
#include <QTextLine>

namespace {

QFont noticeFont()
{
    QFont f;
    f.setPixelSize(NoticeMessage::kFontPx);
    return f;
}

int marginOf(NoticeMessage::Kind kind)
{
    // Gives 8 on each side, or 18 for the unsupported-type notice.
    return NoticeMessage::kOuter
        + (kind == NoticeMessage::Kind::unknown ? NoticeMessage::kUnknownMargin : 0);
}

} // namespace

std::optional<NoticeMessage::Kind> NoticeMessage::kindOf(const QString &type)
{
    if (type == QLatin1String("error"))
        return Kind::error;
    if (type == QLatin1String("waring"))
        return Kind::waring;
    if (type == QLatin1String("tip"))
        return Kind::tip;
    // Not Kind::unknown: the caller has to choose the unsupported-type notice itself.
    return std::nullopt;
}

QColor NoticeMessage::groundOf(Kind kind)
{
    switch (kind) {
    case Kind::error:
        return QColor::fromRgba(kErrorGround);
    case Kind::waring:
        return QColor::fromRgba(kWaringGround);
    case Kind::tip:
        return QColor::fromRgba(kTipGround);
    case Kind::unknown:
        // Leaves the switch for the final return, so that every path yields a colour.
        break;
    }
    return QColor::fromRgba(kUnknownGround);
}

QColor NoticeMessage::textColorOf(Kind kind)
{
    return kind == Kind::tip ? QColor::fromRgba(kTipText) : QColor(Qt::white);
}

QString NoticeMessage::textOf(Kind kind, const QString &data)
{
    // The message's own data is ignored here, as its type is one this client cannot show.
    if (kind == Kind::unknown)
        return lg(QStringLiteral("Unsupported message type, please upgrade to a new version"));
    return lg(data);
}

NoticeMessage::Layout NoticeMessage::layout(Kind kind, const QString &data, int width)
{
    Layout out;
    out.kind = kind;
    QString text;
    QList<QTextLayout::FormatRange> formats;
    if (kind == Kind::tip) {
        // The sentence's pieces as plain text; only replaced placeholders become links.
        // A replaced name is isolated: what it holds cannot reorder the rest of the sentence.
        for (const TipPiece &piece : TipText::createTextList(lg(data))) {
            const QString shown = piece.isLink ? BidiText::isolated(piece.text) : piece.text;
            if (piece.isLink) {
                QTextCharFormat f;
                f.setForeground(QColor::fromRgba(kLinkColor));
                // The range starts at the length of the text so far, so it must be stored before
                // the piece is appended. It is measured on the isolated form, which is what the
                // layout holds: after 5 characters, a shown name of 6 covers indices 5 to 10.
                formats.append({ int(text.size()), int(shown.size()), f });
                out.links.append({ int(text.size()), int(shown.size()), piece.link });
            }
            text += shown;
        }
    } else {
        text = textOf(kind, data);
    }
    const int margin = marginOf(kind);
    // A tip in a row 300 wide gets 300 - 16 - 20 = 264 for its text. The lower limit of 1 keeps
    // the line width positive in very narrow rows.
    const int textWidth = qMax(1, width - 2 * margin - 2 * kPadX);
    auto layout = std::make_shared<QTextLayout>(text, noticeFont());
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    layout->setFormats(formats);
    layout->beginLayout();
    qreal y = 0;
    qreal widest = 0;
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        // The width has to be set before the height and natural width are read, because it decides
        // how much text the line takes.
        line.setLineWidth(textWidth);
        line.setPosition(QPointF(0, y));
        y += line.height();
        widest = qMax(widest, line.naturalTextWidth());
    }
    layout->endLayout();
    // The box shrinks to the widest line, rounded up so that no glyph is cut: 99.2 becomes 100,
    // plus padding 120, and a row of 300 places it at x = 90.
    const int boxW = qCeil(widest) + 2 * kPadX;
    const int boxH = qCeil(y) + 2 * kPadY;
    out.box = QRect((width - boxW) / 2, margin, boxW, boxH);
    out.height = boxH + 2 * margin;
    out.text = std::move(layout);
    return out;
}

void NoticeMessage::paint(QPainter &p, const QPoint &origin, const Layout &layout)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box = layout.box.translated(origin);
    p.setPen(Qt::NoPen);
    p.setBrush(groundOf(layout.kind));
    p.drawRoundedRect(box, kRadius, kRadius);
    p.setPen(textColorOf(layout.kind));
    if (layout.text) {
        // Lines are laid out centred in the full text width; centre the block in the box.
        const qreal lineWidth = layout.text->lineCount() ? layout.text->lineAt(0).width() : 0;
        // The lines are wider than the box's inner width, so the text starts left of it by half
        // the excess. With lines of 264 in an inner width of 100, that is 82.
        const QPointF at(
            box.left() + kPadX - (lineWidth - (box.width() - 2 * kPadX)) / 2, box.top() + kPadY);
        layout.text->draw(&p, at);
    }
    p.restore();
}

std::optional<QString> NoticeMessage::linkAt(const Layout &layout, const QPoint &pos)
{
    if (!layout.text || layout.links.isEmpty() || !layout.box.contains(pos))
        return std::nullopt;
    const qreal lineWidth = layout.text->lineCount() ? layout.text->lineAt(0).width() : 0;
    // Undoes the shift made in paint(), turning a point in the notice area into one in the text
    // layout.
    const QPointF local(
        pos.x() - layout.box.left() - kPadX + (lineWidth - (layout.box.width() - 2 * kPadX)) / 2,
        pos.y() - layout.box.top() - kPadY);
    for (int i = 0; i < layout.text->lineCount(); ++i) {
        const QTextLine line = layout.text->lineAt(i);
        if (local.y() < line.y() || local.y() >= line.y() + line.height())
            continue;
        // Asks for the character under the point, not the nearest gap between two, so the right
        // half of a link's last character still belongs to the link.
        const int at = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        for (const auto &link : layout.links)
            if (at >= link.start && at < link.start + link.length && !link.target.isEmpty())
                return link.target;
    }
    return std::nullopt;
}
