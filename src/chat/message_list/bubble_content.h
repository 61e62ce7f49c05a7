// How one kind of message content plugs into the message list. The list's delegate owns the row
// (time separator, avatar and name, frame, status mark, select tick); a content kind owns what is
// inside the frame: its size, its painting, its clicks and its menu. Contents are registered once
// per message type and shared by every row and view, so they keep per-row state only in the
// view's RowStateStore.
#pragma once

#include "shell/components/quil_menu.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QPainter;
class QWidget;
class RowStateStore;

// What the hosting view offers a content kind.
class BubbleHost {
public:
    virtual ~BubbleHost() = default;
    // Paint the row again (an image arrived, progress moved).
    virtual void updateRow(const QString &uuid) = 0;
    // The row's size changed: drop its cached layout and lay it out again.
    virtual void relayoutRow(const QString &uuid) = 0;
    // Paint the row again on the list's shared animation tick (spinners, rings); asked afresh
    // on every paint that still animates.
    virtual void animateRow(const QString &uuid) = 0;
    // The widget that receives the mouse (cursor, popups, grabs).
    virtual QWidget *hostWidget() = 0;
};

// Fixed for one paint or one event of one row.
struct BubbleContext {
    QString uuid;
    // The message's revision in the model: bumped by every patch of the row, so a content's
    // cached state in the RowStateStore knows when to rebuild.
    int revision = 0;
    // The user's own message (right side).
    bool own = false;
    // Design unit to logical pixels (the smaller of the two scale factors) and the text scale.
    qreal scale = 1;
    qreal textScale = 1;
    // The widest the content may be, logical pixels, frame padding already taken off.
    int maxWidth = 0;
    // Phase of the shared animation tick in milliseconds.
    int animationMs = 0;
    RowStateStore *state = nullptr;
    BubbleHost *host = nullptr;
};

// Which frame the delegate draws around the content.
enum class BubbleFrame {
    // The rounded bubble with the nip on the sender's side, padded.
    Bubble,
    // The rounded clip of images and videos, no padding.
    Clip,
};

class BubbleContent {
public:
    virtual ~BubbleContent() = default;

    virtual BubbleFrame frame() const { return BubbleFrame::Bubble; }
    // The content's size, logical pixels, without the frame's padding. Called when the row is
    // laid out, not per paint; it never decodes an image.
    virtual QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const = 0;
    // Paints into `rect` (the content's box in painter coordinates).
    virtual void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const = 0;

    // Mouse events at `pos`, relative to the content box's top left. True when the content took
    // the event (the view then does nothing more with it). Not called in select mode.
    virtual bool mousePress(
        QMouseEvent *, QPoint /*pos*/, const QVariantMap &, const BubbleContext &)
    {
        return false;
    }
    virtual bool mouseMove(QMouseEvent *, QPoint, const QVariantMap &, const BubbleContext &)
    {
        return false;
    }
    virtual bool mouseRelease(QMouseEvent *, QPoint, const QVariantMap &, const BubbleContext &)
    {
        return false;
    }
    virtual bool mouseDoubleClick(QMouseEvent *, QPoint, const QVariantMap &, const BubbleContext &)
    {
        return false;
    }
    // The cursor over `pos` (a hand over links and buttons); nullopt keeps the view's.
    virtual std::optional<Qt::CursorShape> cursorAt(
        QPoint, const QVariantMap &, const BubbleContext &) const
    {
        return std::nullopt;
    }
    // A key while the view has the keyboard focus, offered to the row whose text holds the
    // window's selection (TextSelectionOwner::key() is its uuid); true when the content took it.
    virtual bool keyPress(QKeyEvent *, const QVariantMap &, const BubbleContext &) { return false; }
    // The context menu opened at `pos`; nullopt means the message menu of the list.
    virtual std::optional<QuilMenuEntries> contextMenu(
        QPoint, const QVariantMap &, const BubbleContext &)
    {
        return std::nullopt;
    }
};

// A content that a left click opens: it takes the press, opens on the release and shows the
// hand over all of itself.
class ClickOpenContent : public BubbleContent {
public:
    bool mousePress(QMouseEvent *e, QPoint, const QVariantMap &, const BubbleContext &) override;
    bool mouseRelease(
        QMouseEvent *e, QPoint, const QVariantMap &message, const BubbleContext &) override;
    std::optional<Qt::CursorShape> cursorAt(
        QPoint, const QVariantMap &, const BubbleContext &) const override
    {
        return Qt::PointingHandCursor;
    }

protected:
    virtual void clicked(const QVariantMap &message) = 0;
};

// The registry, by message type ("text", "image", ...). A type without a content is drawn as the
// unsupported-type notice.
class BubbleContents {
public:
    static void add(const QString &type, std::shared_ptr<BubbleContent> content);
    static BubbleContent *forType(const QString &type);
    static void clearForTest();
};
