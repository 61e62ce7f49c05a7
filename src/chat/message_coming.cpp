/*
 * Shows an incoming message as a floating card and opens its chat when the card is clicked. The
 * constructor settles the two texts, the fixed size and the avatar's place; painting only reads
 * them. cardRect() is the base of all geometry: the avatar, the text and the hit tests derive from
 * it, so the shadow margin around the card does not react to clicks. A press and a release on the
 * card together lead to open(), which dismisses the banner and then routes to the chat.
 */
#include "chat/message_coming.h"

#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/bidi_text.h"
#include "foundation/units.h"
#include "messaging/model/chat_model.h"
#include "messaging/variant_text.h"
#include "shell/components/quil_avatar.h"
#include "shell/in_app_notification.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace {
// Counted on both sides of the card: the widget is 690 + 2 * 30 = 750 design units wide.
constexpr qreal kMargin = 30; // around the card, room for its shadow; design units
constexpr qreal kPaddingX = 10; // inside the card
constexpr qreal kPaddingY = 15;
constexpr qreal kGap = 10; // avatar to text
constexpr qreal kLineGap = 5; // name to preview
constexpr qreal kRadius = 20;
constexpr int kShadowSteps = 8; // the blur, drawn as rings fading outwards
constexpr int kShadowAlpha = 51; // black at 20 %
constexpr int kGroundAlpha = 250; // nearly opaque white
} // namespace

MessageComing::MessageComing(QVariantMap chat, QVariantMap message, QWidget *parent)
    : QWidget(parent)
    , m_chat(std::move(chat))
{
    m_heading = VariantText::textOf(m_chat.value(QStringLiteral("name")));
    // The title stands in only when the chat has no name; the type below falls back to msg_type in
    // the same way.
    if (m_heading.isEmpty())
        m_heading = VariantText::textOf(m_chat.value(QStringLiteral("title")));
    QString type = VariantText::textOf(message.value(QStringLiteral("type")));
    if (type.isEmpty())
        type = VariantText::textOf(message.value(QStringLiteral("msg_type")));
    // Service texts: shown as plain one-line text, never as markup.
    m_preview
        = ChatModel::chatContent(type, VariantText::textOf(message.value(QStringLiteral("data"))))
              .replace(QLatin1Char('\n'), QLatin1Char(' '));
    // The margin around the card has to let the page below show through, or the shadow would lie
    // on a solid rectangle.
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // The size must be fixed before avatarRect() is asked, since that is computed from the
    // widget's current rect.
    setFixedSize(sizeHint());
    auto *avatar = new QuilAvatar(m_chat, r(avatarSize), this);
    avatar->setGeometry(avatarRect().toRect());
    // Clicks on the avatar fall through to the banner, so the whole card acts as one button.
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF MessageComing::avatarRect() const
{
    const QRectF card = cardRect();
    return QRectF(card.left() + r(kPaddingX), card.center().y() - r(avatarSize) / 2, r(avatarSize),
        r(avatarSize));
}

QSize MessageComing::sizeHint() const
{
    const AppTheme &t = AppTheme::current();
    const int lines = QFontMetrics(t.titleMedium.font()).height()
        + QFontMetrics(t.bodyMedium.font()).height() + ri(kLineGap);
    // The taller of avatar and text sets the height. At scale 1, line heights of 24 and 16 give 24
    // + 16 + 5 = 45, more than the avatar's 40, so the card is 45 + 30 = 75 high and the widget
    // 135.
    const int inner = qMax(ri(avatarSize), lines);
    return { ri(cardWidth + 2 * kMargin), inner + ri(2 * kPaddingY + 2 * kMargin) };
}

QRectF MessageComing::cardRect() const
{
    return QRectF(rect()).adjusted(r(kMargin), r(kMargin), -r(kMargin), -r(kMargin));
}

void MessageComing::paintEvent(QPaintEvent *)
{
    const AppTheme &t = AppTheme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = cardRect();

    // A soft shadow so the card stands off the page under it: rings whose alphas add up to the
    // shadow's, fading over the margin.
    p.setPen(Qt::NoPen);
    // Less than the full margin, because the rings are also moved 2 pixels down and must not be
    // cut off at the widget's edge.
    const qreal spread = r(kMargin) * 0.8;
    for (int i = kShadowSteps; i >= 1; --i) {
        const qreal d = spread * i / kShadowSteps;
        // Integer division gives each ring alpha 6. The rings are filled shapes drawn from the
        // largest inwards, so eight overlap next to the card and one remains at the outer edge,
        // which makes the fade.
        p.setBrush(QColor(0, 0, 0, kShadowAlpha / kShadowSteps));
        // The radius grows with the distance, which keeps the corners concentric with the card's.
        p.drawRoundedRect(card.adjusted(-d, -d + 2, d, d + 2), r(kRadius) + d, r(kRadius) + d);
    }
    QColor ground = t.card;
    ground.setAlpha(kGroundAlpha);
    p.setBrush(ground);
    p.drawRoundedRect(card, r(kRadius), r(kRadius));

    const QRectF avatar = avatarRect();
    const qreal left = avatar.right() + r(kGap);
    // At scale 1 the text starts 10 + 40 + 10 = 60 into the card and keeps 10 free on the right,
    // so 620 of 690 remain. Both lines are elided to this width.
    const qreal width = card.right() - r(kPaddingX) - left;
    const QFont titleFont = t.titleMedium.font();
    const QFont bodyFont = t.bodyMedium.font();
    const QFontMetrics tm(titleFont), bm(bodyFont);
    const qreal block = tm.height() + r(kLineGap) + bm.height();
    // The two lines are centred as one block, which lines them up with the avatar whichever of the
    // two is taller.
    qreal y = card.center().y() - block / 2;

    p.setFont(titleFont);
    p.setPen(t.titleMedium.color);
    p.drawText(QRectF(left, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        BidiText::elidedIsolated(m_heading, QFontMetricsF(titleFont), width));
    y += tm.height() + r(kLineGap);
    p.setFont(bodyFont);
    p.setPen(t.bodyMedium.color);
    p.drawText(QRectF(left, y, width, bm.height()), Qt::AlignLeft | Qt::AlignVCenter,
        BidiText::elidedIsolated(m_preview, QFontMetricsF(bodyFont), width));
}

void MessageComing::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton && cardRect().contains(event->position());
    // A press beside the card is left unaccepted and goes on to the parent widget.
    event->setAccepted(m_pressed);
}

void MessageComing::mouseReleaseEvent(QMouseEvent *event)
{
    // Both ends of the click must be on the card, so dragging off it before the release cancels
    // the tap.
    const bool tap
        = m_pressed && event->button() == Qt::LeftButton && cardRect().contains(event->position());
    // Cleared before open(), which can dismiss this view.
    m_pressed = false;
    if (tap)
        open();
}

void MessageComing::open()
{
    // A local copy, because after the dismissal below m_chat may no longer be there to read.
    const QVariantMap chat = m_chat;
    emit tapped(chat);
    // The banner goes first; this view goes with it.
    if (InAppNotification::of(this))
        InAppNotification::dismiss(this);
    QVariantMap params;
    // A key the chat lacks is still inserted, with an invalid value, so the route gets all five
    // keys.
    for (const char *key : { "uuid", "user_id", "group_id", "avatar", "title" })
        params.insert(QLatin1String(key), chat.value(QLatin1String(key)));
    AppRouter::toChat(params);
}
