/*
 * Draws the rows of the message list from cached geometry. sizeHint() and paint() both go through
 * layoutOf(), which keeps one RowLayout per message uuid and makes it again when its key differs,
 * so the measured and the drawn row agree. Row 0 is the history footer and has a cached layout of
 * its own. While painting, a row with a moving part asks the host to animate it.
 */
#include "chat/message_list/message_delegate.h"

#include "chat/bubbles/chat_bubble_clipper.h"
#include "chat/bubbles/status_mark.h"
#include "chat/message_list/row_state_store.h"
#include "foundation/app_theme.h"
#include "foundation/bidi_text.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/time_format.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/quil_avatar.h"

#include <QFontMetrics>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

MessageDelegate::MessageDelegate(Environment env, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_env(std::move(env))
{
}

QVariantMap MessageDelegate::avatarInfoOf(const QVariantMap &message)
{
    // Whatever is not "receive" counts as own, a missing action included. RowLayout::messageRow()
    // makes the same test, so the user picked here matches the side the avatar is on.
    if (message.value(QStringLiteral("action")).toString() != QLatin1String("receive"))
        return Global::userInfo().value();
    const QString key
        = QStringLiteral("user_") + message.value(QStringLiteral("send_user_id")).toString();
    // A sender whose info is not held gives an empty map, so the row is still drawn, with a blank
    // name.
    return Global::hasChatUserInfo(key) ? Global::chatUserInfo(key).value() : QVariantMap();
}

void MessageDelegate::paintAvatar(QPainter &p, const QRect &rect, const QVariantMap &user)
{
    // Rows of one sender repeat the same avatar on every frame: drawn once per look and size.
    const QString url = user.value(QStringLiteral("avatar")).toString();
    auto &loader = AvatarImageLoader::instance();
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // The loader's state is part of the key, so a picture drawn in one loading state is not reused
    // in the next. Only the width is in the key: rects of one width must also share their height.
    const QString key = QStringLiteral("message_avatar:%1:%2:%3:%4|")
                            .arg(rect.width())
                            .arg(dpr)
                            .arg(int(loader.state(url)))
                            .arg(QuilAvatar::displayText(user))
        + url;
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        // The pixmap is sized in device pixels but painted in logical ones: a 40 wide avatar at a
        // ratio of 2 takes 80 pixels, and q still draws into a 40 wide rect.
        pixmap = QPixmap((QSizeF(rect.size()) * dpr).toSize());
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter q(&pixmap);
        QuilAvatar::paint(q, QRectF(0, 0, rect.width(), rect.height()), user);
        // The painter must let go of the pixmap before the cache shares it.
        q.end();
        QPixmapCache::insert(key, pixmap);
    }
    p.drawPixmap(rect.topLeft(), pixmap);
}

double MessageDelegate::uploadProgress(const QVariantMap &message)
{
    const QJsonObject content
        = QJsonDocument::fromJson(message.value(QStringLiteral("data")).toString().toUtf8())
              .object();
    // The default of -1 tells a missing value from a real 0. A total of 0 is turned away below
    // before the division; 50 of 200 gives 0.25, and 300 of 200 is held at 1.
    const double sent = content.value(QStringLiteral("send")).toDouble(-1);
    const double total = content.value(QStringLiteral("total")).toDouble(-1);
    if (sent < 0 || total <= 0)
        return 0;
    return qBound(0.0, sent / total, 1.0);
}

void MessageDelegate::paintUploadBar(QPainter &p, const QRect &content, double progress)
{
    const int h = RowLayout::d(8);
    const qreal radius = RowLayout::d(8);
    // QRect::bottom() is the last row inside the rect, hence the + 1: with content from 0 to 99
    // and a bar 4 high, the bar starts at 96 and ends flush with the content.
    const QRectF track(content.left(), content.bottom() + 1 - h, content.width(), h);
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(0x96FFFFFF));
    p.drawRoundedRect(track, radius, radius);
    if (progress > 0) {
        p.setBrush(AppTheme::current().primary);
        p.drawRoundedRect(
            QRectF(track.left(), track.top(), track.width() * progress, h), radius, radius);
    }
    p.restore();
}

QString MessageDelegate::separatorText(const QVariantMap &message)
{
    return quilFormatTime2(message.value(QStringLiteral("time")).toString());
}

const RowLayout &MessageDelegate::layoutOf(const QModelIndex &index) const
{
    const int width = m_env.width ? m_env.width() : 0;
    if (index.row() == 0) {
        const auto footer
            = index.data(ChatMessageModel::FooterRole).value<ChatMessageModel::FooterState>();
        if (m_footer.key.footer != footer || m_footer.key.width != width
            || m_footer.kind != RowLayout::Kind::footer)
            m_footer = RowLayout::footerRow(footer, width);
        return m_footer;
    }
    // The cast is unchecked, so the view must use ChatMessageModel directly; an index from a proxy
    // model would break here.
    const auto *model = static_cast<const ChatMessageModel *>(index.model());
    const QVariantMap message = model->messageAt(index.row());
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    RowLayout::Key key;
    // The key holds what can change a row's geometry. An input newly used by
    // RowLayout::messageRow() must be added to it, or cached rows keep their old size after that
    // input changes.
    key.revision = model->revisionOf(uuid);
    key.width = width;
    key.selectMode = m_env.selectMode && m_env.selectMode();
    key.showNames = m_env.showNames && m_env.showNames();
    key.separator = model->separatorAt(index.row());
    auto it = m_cache.find(uuid);
    if (it != m_cache.end() && it->key == key)
        return *it;
    RowLayout::Inputs in { key, uuid, m_env.state, m_env.host };
    RowLayout layout = RowLayout::messageRow(message, in);
    // The reference points into m_cache, so a later insert, forget() or clear() may invalidate it.
    // Use it before asking for another row's layout.
    return *m_cache.insert(uuid, std::move(layout));
}

QSize MessageDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    const RowLayout &l = layoutOf(index);
    return { l.key.width, l.height };
}

void MessageDelegate::paintFooter(QPainter &p, const QRect &rect, const QModelIndex &index) const
{
    const RowLayout &l = layoutOf(index);
    const auto &f = l.key.footer;
    if (!f.hasMessages)
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (f.loading) {
        const int side = RowLayout::d(20);
        const QRectF ring(
            rect.center().x() - side / 2.0, rect.top() + RowLayout::d(10), side, side);
        p.setPen(QPen(QColor(0xFF9E9E9E), 1.5, Qt::SolidLine, Qt::RoundCap));
        const int phase = m_env.animationMs ? m_env.animationMs() : 0;
        // drawArc() counts in sixteenths of a degree, and negative angles run clockwise. One turn
        // takes 1200 ms: at phase 300 the start is -300 * 360 * 16 / 1200 = -1440, a quarter turn.
        // The arc itself spans 270 degrees.
        p.drawArc(ring, -(phase % 1200) * 360 * 16 / 1200, 270 * 16);
        // The footer has no uuid, so it is named by an empty string. It asks again on each paint
        // while loading.
        if (m_env.host)
            m_env.host->animateRow(QString());
    } else if (!f.hasMore) {
        // With more pages to come and none loading, neither branch draws and the row is a plain
        // gap.
        p.setFont(RowLayout::footerFont());
        p.setPen(QColor(0xFF9E9E9E));
        p.drawText(rect, Qt::AlignCenter, lg(QStringLiteral("No more")));
    }
    p.restore();
}

void MessageDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QPainter &p = *painter;
    if (index.row() == 0) {
        paintFooter(p, option.rect, index);
        return;
    }
    const RowLayout &l = layoutOf(index);
    const QVariantMap message = index.data(ChatMessageModel::MessageRole).toMap();
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    // The layout's rects are relative to the row's top left corner; each is moved by this offset
    // before drawing.
    const QPoint o = option.rect.topLeft();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);

    if (!l.separator.isEmpty()) {
        p.setFont(RowLayout::separatorFont());
        p.setPen(QColor::fromRgba(RowLayout::kSeparatorGrey));
        const QString text = m_clock
            ? quilFormatTime2(message.value(QStringLiteral("time")).toString(), m_clock())
            : separatorText(message);
        p.drawText(l.separator.translated(o), Qt::AlignCenter, text);
    }

    if (!l.tick.isEmpty()) {
        const QRectF box = QRectF(l.tick.translated(o)).adjusted(0.5, 0.5, -0.5, -0.5);
        // The environment's answer wins over the row's `selected`, because a select state may keep
        // its ticks outside the rows.
        if (m_env.ticked ? m_env.ticked(message)
                         : message.value(QStringLiteral("selected")).toBool()) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor::fromRgba(kTickGreen));
            p.drawEllipse(box);
            p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPainterPath check;
            // The points are fractions of the box, so the check mark follows the box's size.
            check.moveTo(box.left() + box.width() * 0.27, box.top() + box.height() * 0.52);
            check.lineTo(box.left() + box.width() * 0.44, box.top() + box.height() * 0.68);
            check.lineTo(box.left() + box.width() * 0.74, box.top() + box.height() * 0.35);
            p.setBrush(Qt::NoBrush);
            p.drawPath(check);
        } else {
            p.setPen(QPen(QColor::fromRgba(kTickRing), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(box);
        }
    }

    // A notice has no avatar, name, frame or status mark, so the row ends here, after giving back
    // the painter state saved above.
    if (l.kind == RowLayout::Kind::notice) {
        NoticeMessage::paint(p, o + l.noticeOrigin, l.notice);
        p.restore();
        return;
    }

    const QVariantMap sender = avatarInfoOf(message);
    paintAvatar(p, l.avatar.translated(o), sender);
    if (!l.name.isEmpty()) {
        p.setFont(RowLayout::nameFont());
        p.setPen(QColor::fromRgba(RowLayout::kNameGrey));
        const QRect name = l.name.translated(o);
        // The name is elided by the metrics of p.font(), so the name font has to be set before
        // this call.
        p.drawText(name, Qt::AlignLeft | Qt::AlignTop,
            BidiText::elidedIsolated(sender.value(QStringLiteral("name")).toString(),
                QFontMetricsF(p.font()), name.width()));
    }

    const QRect frame = l.frame.translated(o);
    const QRect content = l.content.translated(o);
    const int phase = m_env.animationMs ? m_env.animationMs() : 0;
    const BubbleContext ctx = l.context(uuid, m_env.state, m_env.host, phase);
    // A Bubble frame gets a filled ground under its content. Other frames get no ground; their
    // content is cut to rounded corners, and IntersectClip keeps the clip the painter already had.
    if (l.frameKind == BubbleFrame::Bubble) {
        const QPainterPath path = ChatBubbleClipper { l.own }.getClip(frame.size());
        const QColor ground = l.own ? AppTheme::current().primaryDark
                                    : QColor::fromRgba(RowLayout::kReceivedGround);
        p.fillPath(path.translated(frame.topLeft()), ground);
        // The content may change the pen, font or clip; the inner save keeps that from the upload
        // bar, dot and mark drawn after it.
        p.save();
        l.bubble->paint(p, content, message, ctx);
        p.restore();
    } else {
        const qreal radius = RowLayout::d(10);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(frame), radius, radius);
        p.save();
        p.setClipPath(clip, Qt::IntersectClip);
        l.bubble->paint(p, content, message, ctx);
        p.restore();
    }

    // Drawn after the bubble so that the bar lies over the content's lower edge.
    if (l.own && l.status == MessageStatus::sending
        && message.value(QStringLiteral("type")).toString() == QLatin1String("file"))
        paintUploadBar(p, content, uploadProgress(message));

    if (!l.dot.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(RowLayout::kDotRed));
        p.drawEllipse(QRectF(l.dot.translated(o)));
    }
    if (l.own) {
        StatusMark::paint(p, l.status_.translated(o), l.status, phase, RowLayout::kScale);
        // A mark that moves needs further frames, so its row asks for them under its uuid each
        // time it is painted.
        if (StatusMark::animates(l.status) && m_env.host)
            m_env.host->animateRow(uuid);
    }
    p.restore();
}
