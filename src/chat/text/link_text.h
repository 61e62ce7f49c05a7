// The content of a text message in the message list: the text with coloured links and mentions,
// painted from a layout cached per row, with the window's one selection and the text menu.
#pragma once

#include "chat/message_list/bubble_content.h"
#include "foundation/my_url_linkifier.h"

#include <functional>

class PaintedText;

class LinkText : public BubbleContent {
public:
    // Design units.
    static constexpr qreal kFontSize = 28;
    // A longer text is shown cut after this many characters or line breaks, with "…": a bubble
    // of any text stays a few screens tall. Copy and Forward of all of it take the whole text.
    static constexpr int kShownChars = 3000;
    static constexpr int kShownLines = 100;
    // What a bubble shows of a text: the text itself, or its cut form.
    static QString shownText(const QString &text);

    // Whether the user may recall the message (the bubble's rule); no "Recall" while unset.
    static inline std::function<bool(const QVariantMap &message)> canRecall;

    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;
    bool mousePress(QMouseEvent *, QPoint pos, const QVariantMap &, const BubbleContext &) override;
    bool mouseMove(QMouseEvent *, QPoint pos, const QVariantMap &, const BubbleContext &) override;
    bool mouseRelease(
        QMouseEvent *, QPoint pos, const QVariantMap &, const BubbleContext &) override;
    bool mouseDoubleClick(
        QMouseEvent *, QPoint pos, const QVariantMap &, const BubbleContext &) override;
    std::optional<Qt::CursorShape> cursorAt(
        QPoint pos, const QVariantMap &, const BubbleContext &) const override;
    bool keyPress(QKeyEvent *, const QVariantMap &, const BubbleContext &) override;
    std::optional<QuilMenuEntries> contextMenu(
        QPoint pos, const QVariantMap &, const BubbleContext &) override;

    // Opens a link by its kind: web links in the browser, unless they are one of the client's
    // own card links, which open their page here; the client's own kinds through the router.
    // Mentions and plain text open nothing.
    static void openLink(const LinkElement &element);
    // Opens a card link (a user's or a group's) in the client; false for any other address.
    static inline std::function<bool(const QString &address)> openCardLink;
    // The theme's selection colour for painted texts.
    static QColor selectionColor();
};
