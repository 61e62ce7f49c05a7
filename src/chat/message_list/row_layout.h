// Where everything of one message row stands, relative to the row's top left, in logical pixels:
// worked out once per (uuid, revision, width, mode) and shared by the size hint, the painting and
// the hit tests.
#pragma once

#include "chat/bubbles/notice_message.h"
#include "chat/message_list/bubble_content.h"
#include "chat/message_list/chat_message_model.h"
#include "messaging/model/message_record.h"

#include <QRect>
#include <QVariantMap>

#include <optional>

class RowStateStore;

struct RowLayout {
    enum class Kind { footer, message, notice };

    // Design unit in logical pixels.
    static constexpr qreal kScale = 0.5;
    static constexpr QRgb kReceivedGround = 0xFFFFFFFF;
    static constexpr QRgb kSeparatorGrey = 0xFF9E9E9E;
    static constexpr QRgb kNameGrey = 0xFF888888;
    static constexpr QRgb kDotRed = 0xFFF44336;
    static constexpr int kTickSide = 18;
    static constexpr int kTickGap = 8;
    // "No more" and the space above and below it.
    static constexpr int kFooterTextPx = 12;
    static constexpr int kFooterTextPaddingPx = 10;

    // What the layout was worked out for.
    struct Key {
        int revision = -1;
        int width = -1;
        bool selectMode = false;
        bool showNames = false;
        bool separator = false;
        ChatMessageModel::FooterState footer;
        bool operator==(const Key &) const = default;
    };

    // Everything the layout depends on besides the message.
    struct Inputs {
        Key key;
        QString uuid;
        RowStateStore *state = nullptr;
        BubbleHost *host = nullptr;
    };

    Key key;
    Kind kind = Kind::message;
    int height = 0;
    bool own = false;
    MessageStatus status = MessageStatus::finish;

    QRect separator; // empty: no separator
    QRect tick; // empty: no check box
    QRect avatar;
    QRect name; // empty: no name line
    QRect frame;
    QRect content;
    QRect status_; // the delivery mark (own rows)
    QRect dot; // the unread dot of received voice and video
    BubbleFrame frameKind = BubbleFrame::Bubble;
    BubbleContent *bubble = nullptr; // null: a notice
    NoticeMessage::Layout notice; // notice rows, relative to `noticeOrigin`
    QPoint noticeOrigin;

    static RowLayout footerRow(const ChatMessageModel::FooterState &footer, int width);
    static RowLayout messageRow(const QVariantMap &message, const Inputs &in);

    // The bubble's context for the content's calls.
    BubbleContext context(
        const QString &uuid, RowStateStore *state, BubbleHost *host, int animationMs) const;

    static int d(qreal designUnits) { return qRound(designUnits * kScale); }
    static QFont separatorFont();
    static QFont nameFont();
    static QFont footerFont();
    // The message types drawn as a bubble beside the avatar; every other type of a left or right
    // row shows the unsupported-type notice.
    static bool isBubbleType(const QString &type);
};
