/*
 * Shows a call record as an icon with one line of text, and turns a tap into a new call. One
 * instance without state of its own serves both call types: the message's `type` picks the icon
 * and the kind of call made back, and the JSON in `data` gives the ending and the duration.
 * sizeFor() and paint() take font, icon side and gap from the same helpers, so that the measured
 * width fits what is drawn.
 */
#include "chat/bubbles/call_record_content.h"

#include "foundation/lg.h"
#include "messaging/chat_logic.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

namespace {

QFont recordFont(const BubbleContext &ctx)
{
    QFont f;
    // QFont takes only pixel sizes above zero, hence the lower limit of 1. A scale of 0.5 with a
    // textScale of 1.2 gives 16.8, rounded to 17.
    f.setPixelSize(qMax(1, qRound(28 * ctx.scale * ctx.textScale)));
    return f;
}

int iconSide(const BubbleContext &ctx)
{
    return qRound(20 * ctx.scale);
}

int gap(const BubbleContext &ctx)
{
    return qRound(10 * ctx.scale);
}

} // namespace

void CallRecordContent::registerAll()
{
    auto content = std::make_shared<CallRecordContent>();
    BubbleContents::add(QStringLiteral("voice_call"), content);
    BubbleContents::add(QStringLiteral("video_call"), content);
}

QString CallRecordContent::timeFormat(qint64 seconds)
{
    // Pads to two digits: 65 seconds split into 1 and 5 and give "01:05", while 6000 seconds give
    // "100:00".
    const auto two
        = [](qint64 v) { return v <= 9 ? QStringLiteral("0%1").arg(v) : QString::number(v); };
    return two(seconds / 60) + QLatin1Char(':') + two(seconds % 60);
}

QString CallRecordContent::textOf(const QVariantMap &message)
{
    // Missing or broken JSON yields an empty object. The type is then empty, the seconds are 0,
    // and the text ends up as "Call failed".
    const QJsonObject data
        = QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8())
              .object();
    const QString type = data.value(QStringLiteral("type")).toString();
    const qint64 seconds = data.value(QStringLiteral("seconds")).toInteger();
    // The table is built once and holds the untranslated sentences; lg() runs on each call, so a
    // translation is never stored here.
    static const QHash<QString, QString> fixed {
        { QStringLiteral("cancel"), QStringLiteral("Call cancelled") },
        { QStringLiteral("stop"), QStringLiteral("Other devices have been processed") },
        { QStringLiteral("refuse"), QStringLiteral("Call rejected") },
        { QStringLiteral("timeout"), QStringLiteral("Call not answered") },
        { QStringLiteral("busy"), QStringLiteral("Busy line") },
        { QStringLiteral("failed"), QStringLiteral("Connect failed") },
        { QStringLiteral("error"), QStringLiteral("Abnormal call") },
    };
    if (type == QLatin1String("hang_up"))
        return lg(QStringLiteral("Call duration %time%"), { { "time", timeFormat(seconds) } });
    if (type == QLatin1String("dropped"))
        return lg(QStringLiteral("Call dropped %time%"), { { "time", timeFormat(seconds) } });
    return lg(fixed.value(type, QStringLiteral("Call failed")));
}

QSize CallRecordContent::sizeFor(const QVariantMap &message, const BubbleContext &ctx) const
{
    const QFontMetrics fm(recordFont(ctx));
    const int textW = fm.horizontalAdvance(textOf(message));
    // In a rect of this size paint() has textW + 2 left for the text, so it is elided only when
    // maxWidth cuts the width. With scale 1 and a text of 100, the width is 20 + 10 + 100 + 2 =
    // 132.
    const int w = qMin(ctx.maxWidth, iconSide(ctx) + gap(ctx) + textW + 2);
    return { w, qMax(fm.height(), iconSide(ctx)) };
}

void CallRecordContent::paint(
    QPainter &p, const QRect &rect, const QVariantMap &message, const BubbleContext &ctx) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const int side = iconSide(ctx);
    const QRectF icon(rect.left(), rect.center().y() - side / 2.0, side, side);
    p.setPen(QPen(QColor::fromRgba(kTextColor), 1.5));
    p.setBrush(Qt::NoBrush);
    if (message.value(QStringLiteral("type")).toString() == QLatin1String("video_call")) {
        // A camera: body and lens.
        p.drawRoundedRect(
            QRectF(icon.left(), icon.top() + side * 0.25, side * 0.65, side * 0.5), 2, 2);
        QPainterPath lens;
        lens.moveTo(icon.left() + side * 0.7, icon.center().y());
        lens.lineTo(icon.right(), icon.top() + side * 0.25);
        lens.lineTo(icon.right(), icon.bottom() - side * 0.25);
        lens.closeSubpath();
        p.drawPath(lens);
    } else {
        // A handset.
        QPainterPath handset;
        handset.moveTo(icon.left() + side * 0.2, icon.top() + side * 0.1);
        handset.cubicTo(icon.left(), icon.top() + side * 0.5, icon.left() + side * 0.5,
            icon.bottom(), icon.right() - side * 0.1, icon.bottom() - side * 0.2);
        // The handset is one thick curve rather than an outline, so its pen grows with the icon:
        // 4.4 wide for a side of 20. The round caps form its ends.
        p.setPen(QPen(QColor::fromRgba(kTextColor), side * 0.22, Qt::SolidLine, Qt::RoundCap));
        p.drawPath(handset);
    }
    // Set before the text is elided, because the metrics used for that are taken from p.font().
    p.setFont(recordFont(ctx));
    p.setPen(QColor::fromRgba(kTextColor));
    const QRect text(
        rect.left() + side + gap(ctx), rect.top(), rect.width() - side - gap(ctx), rect.height());
    p.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
        QFontMetrics(p.font()).elidedText(textOf(message), Qt::ElideRight, text.width()));
    p.restore();
}

bool CallRecordContent::mousePress(
    QMouseEvent *, QPoint, const QVariantMap &, const BubbleContext &)
{
    return true;
}

bool CallRecordContent::mouseRelease(
    QMouseEvent *, QPoint pos, const QVariantMap &message, const BubbleContext &ctx)
{
    // A release left of or above the content, or at maxWidth and beyond, makes no call but still
    // counts as handled.
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= ctx.maxWidth || !callBack)
        return true;
    // The peer is the chat on top at the moment of the release; the message itself only decides
    // between audio and video.
    callBack(ChatLogic::getLastChatInfo(),
        message.value(QStringLiteral("type")).toString() == QLatin1String("video_call"));
    return true;
}

std::optional<Qt::CursorShape> CallRecordContent::cursorAt(
    QPoint, const QVariantMap &, const BubbleContext &) const
{
    return Qt::PointingHandCursor;
}
