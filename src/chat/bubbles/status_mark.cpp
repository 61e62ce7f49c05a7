/*
 * Reads a message's delivery status, measures and draws its mark, and offers the resend. A row's
 * status from statusOf() goes to both sizeFor() and paint(), which must get the same scale and
 * agree on their lengths. Nothing is kept between calls, so the ring's position comes wholly from
 * the caller's phaseMs.
 */
#include "chat/bubbles/status_mark.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_summary.h"
#include "messaging/im_message_action.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont doneFont(qreal scale)
{
    QFont f;
    f.setPixelSize(qMax(1, qRound(20 * scale)));
    return f;
}

} // namespace

MessageStatus StatusMark::statusOf(const QVariantMap &message)
{
    const QVariant v = message.value(QStringLiteral("status"));
    // The map may hold the enum itself; any other value is read as a stored status.
    if (v.metaType() == QMetaType::fromType<MessageStatus>())
        return v.value<MessageStatus>();
    return MessageRecord::statusFromStored(ChatSummary::storedStatus(v, 1));
}

QSize StatusMark::sizeFor(MessageStatus status, qreal scale)
{
    switch (status) {
    case MessageStatus::finish: {
        const QFontMetrics fm(doneFont(scale));
        return { fm.horizontalAdvance(lg(QStringLiteral("Done"))),
            fm.height() + qRound(10 * scale) };
    }
    case MessageStatus::sending:
        return { qRound(24 * scale), qRound(29 * scale) };
    case MessageStatus::error:
        // The dot stays 18 wide at every scale and only the space below it grows: 23 high at scale
        // 1, 21 at scale 0.5.
        return { 18, 18 + qRound(5 * scale) };
    default:
        // No width, but still a height, so the mark's box does not collapse.
        return { 0, qRound(30 * scale) };
    }
}

void StatusMark::paint(
    QPainter &p, const QRect &rect, MessageStatus status, int phaseMs, qreal scale)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    switch (status) {
    case MessageStatus::finish:
        p.setFont(doneFont(scale));
        p.setPen(QColor::fromRgba(kDoneGrey));
        p.drawText(rect, Qt::AlignCenter, lg(QStringLiteral("Done")));
        break;
    case MessageStatus::sending: {
        const qreal side = 24 * scale;
        const qreal line = 4 * scale;
        // Moved in by half the pen's width, because a stroke lies centred on its path. At scale 1
        // the path is 20 wide and its outer edge reaches the full 24.
        const QRectF ring(rect.left() + line / 2, rect.top() + line / 2, side - line, side - line);
        p.setPen(QPen(QColor::fromRgba(kRingGrey), line, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arcs in sixteenths of a degree, counter-clockwise, so the minus sign turns the
        // ring clockwise. A phase of 300 gives 300 * 5760 / 1200 = 1440, a quarter turn. Taking
        // the remainder first keeps the product within an int.
        const int start = -(phaseMs % kRingCycleMs) * 360 * 16 / kRingCycleMs;
        p.drawArc(ring, start, 270 * 16);
        break;
    }
    case MessageStatus::error: {
        const QRectF dot(rect.left(), rect.top(), 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(kErrorRed));
        p.drawEllipse(dot);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(
            QPointF(dot.center().x(), dot.top() + 4), QPointF(dot.center().x(), dot.top() + 10));
        p.drawPoint(QPointF(dot.center().x(), dot.top() + 13.5));
        break;
    }
    default:
        break;
    }
    p.restore();
}

void StatusMark::openResendSheet(const QVariantMap &message)
{
    // The message is captured by value, since the tap may come after this function has returned.
    detached(UI::showActionSheet({ ActionSheetItem { lg(QStringLiteral("Resend message")),
                 [message] {
                     detached(ImMessageAction::reSendMessage(message), "bubbles",
                         "resend a failed message");
                 },
                 std::nullopt } }),
        "bubbles", "resend sheet");
}
