// One system notice as its row paints it: the time over a white card with the picture, the logo
// and title, the amount, the content folded at five lines, the detail rows, the further links and
// "Detail". The layout is made once per notice and width; the delegate paints it and asks it
// which part a point falls on.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QVariantMap>

#include <optional>

class QPainter;

struct NoticeCard {
    // A part that a tap answers.
    struct Target {
        enum class Kind { open, toggle };
        QString name; // noticeUpper, noticeLink, noticeDetail, noticeToggle
        Kind kind = Kind::open;
        QRect rect;
        QString link; // what `open` navigates to
        bool hover = false; // lit under the pointer
        bool list = false; // lit as a list row (else as a button, rounded)
    };
    struct Text {
        QString name; // noticeTime, noticeTitle, amountKind, amountSign, amountValue, ...
        QRect rect;
        QString text;
        QFont font;
        QColor color;
        int flags = 0;
        bool elided = false; // one line, cut with "…" where it runs out (a link's title)
    };
    struct Picture {
        QString name; // noticeImage, noticeLogo
        QRect rect;
        QString url;
    };

    // The amount of a body when it has one: a number, or a text that reads as one.
    static std::optional<double> amountOf(const QVariantMap &body);
    // The magnitude as shown after "￥": the shortest decimal text (12.5, 8, 0).
    static QString magnitudeText(double amount);

    static NoticeCard make(const QVariantMap &notice, int width, bool expanded);

    // Paints at the painter's origin; `hovered` and `pressed` name a target (-1: none).
    void paint(QPainter &p, int hovered, int pressed) const;
    // The target under `pos`, -1 for none. A toggle lies within the upper block: it wins.
    int targetAt(QPoint pos) const;
    // The rich text of the content as painted, "" without content.
    QString contentHtml() const { return m_contentHtml; }
    const Text *text(const QString &name) const;
    const Target *target(const QString &name) const;

    int width = 0;
    int height = 0;
    QRect card;
    QList<Text> texts;
    QList<Picture> pictures;
    QList<QString> icons; // asset paths, one per `iconRects`
    QList<QRect> iconRects;
    QList<int> dividers; // the y of each hairline across the card
    QList<QRect> whiteRows; // the link rows' own background
    QList<Target> targets;
    QRect upper; // the block a press on the upper target dims
    QRect detail; // the row a press on "Detail" dims
    bool overflow = false; // the content is longer than five lines
    bool hasContent = false;
    QRect contentRect;

private:
    QString m_contentHtml;
    QFont m_contentFont;
    QColor m_contentColor;
};
