// The measured card of one moment: every box a painter draws and a tap can hit, computed once
// per record, width and fold state. Coordinates are relative to the card's row.
#pragma once

#include <QFont>
#include <QList>
#include <QMetaType>
#include <QRectF>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QVariantMap>

struct MomentCardLayout {
    // Design units.
    static constexpr qreal kInset = 24;
    static constexpr qreal kAvatar = 72;
    static constexpr qreal kHeadGap = 16;
    static constexpr qreal kOuterMargin = 10; // above and below a feed card
    static constexpr qreal kVideoHeight = 220;
    static constexpr qreal kPlayIcon = 100;
    static constexpr qreal kFooterInset = 14;
    static constexpr qreal kHeart = 22;
    static constexpr int kFoldLines = 3;

    enum class Part {
        none,
        head, // avatar, name and time: the author's profile
        body, // empty space of the body: the detail page
        toggle, // "Expand" / "Collapse"
        image,
        video,
        like,
        comment,
        remove, // the moment's "Delete"
        commentLine, // a tap replies, a long press deletes an own comment
        commentDelete,
    };
    struct Hit {
        Part part = Part::none;
        int index = -1; // image or comment index
        bool operator==(const Hit &) const = default;
    };

    struct Params {
        qreal width = 0; // the row's width, logical pixels
        qreal sideMargin = 0; // page inset left and right of the card, logical pixels
        qreal imageArea = 0; // the grid's clamp width, design units
        bool expanded = false;
        bool mine = false; // the viewer posted the moment
        QString viewerId; // "" when unknown: no comment is the viewer's
        bool withFooter = true; // the detail page draws its likes and comments itself
    };

    struct Text {
        QSharedPointer<QTextLayout> layout;
        QPointF pos;
        qreal height = 0;
    };
    struct CommentLine {
        QRectF rect; // the whole line, hit by a tap
        Text text;
        QRectF remove; // empty unless the comment is the viewer's
        bool mine = false;
    };

    qreal height = 0;
    QRectF card;
    QRectF avatar;
    QRectF head;
    QPointF namePos;
    QPointF timePos;
    QString name;
    QRectF body;
    Text text;
    QRectF toggle;
    QRectF video;
    QList<QRectF> images;
    QStringList imageUrls; // "" where the address is not one to fetch
    QRectF like;
    QRectF comment;
    QRectF remove;
    QString likeText;
    QString commentText;
    bool liked = false;
    bool mine = false;
    QRectF footer;
    QRectF heart;
    Text likeLine;
    QRectF divider;
    QList<CommentLine> lines;

    static MomentCardLayout build(const QVariantMap &moment, const Params &params);
    // The innermost part under `pos` (row coordinates).
    Hit hitTest(const QPointF &pos) const;

    static QFont nameFont();
    static QFont timeFont();
    static QFont textFont();
    static QFont actionFont();
    static QFont footerFont();
    // Lays `layout` out at `width` with a line height factor; returns its height.
    static qreal lay(QTextLayout &layout, qreal width, qreal lineHeight);
    // The like line's names: each liker's name, "User" without one, joined by "、".
    static QString likerNames(const QVariantList &likers);
    // Whether the comment's `user_id` is the viewer's id.
    static bool isOwnComment(const QVariantMap &comment, const QString &viewerId);
    // The line of one comment: the bold run "name[ reply to name]: ", then the content.
    static Text commentLineText(const QVariantMap &comment, qreal width);

private:
    // The steps of build, top down; each lays its part from `y` and returns the y under it.
    qreal layHead(const QVariantMap &m, qreal left, qreal inner, qreal y);
    qreal layText(const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y);
    qreal layMedia(const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y);
    qreal layActions(const QVariantMap &m, const Params &p, qreal bodyLeft, qreal y);
    qreal layFooter(
        const QVariantMap &m, const Params &p, qreal bodyLeft, qreal bodyWidth, qreal y);
};
Q_DECLARE_METATYPE(MomentCardLayout::Hit)
