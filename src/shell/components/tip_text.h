// One tip message of a chat ("%name% modified the group chat avatar"): the sentence in the user's
// language with each placeholder replaced by its text in the link colour; a tap on a replaced text
// opens its link. Texts from the service are always shown as plain text.
#pragma once

#include "foundation/app_theme.h"

#include <QList>
#include <QWidget>

class QLabel;

struct TipPiece {
    QString text;
    bool isLink = false; // a replaced placeholder: link colour, click cursor
    QString link; // "" opens nothing

    bool operator==(const TipPiece &) const = default;
};

class TipText : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kDefaultLinkColor = 0xFF2440B3;

    TipText(const QString &text, const TextStyle &style, Qt::Alignment textAlign = Qt::AlignHCenter,
        const QColor &linkColor = QColor::fromRgba(kDefaultLinkColor), QWidget *parent = nullptr);

    QString text() const { return m_text; }
    // A new document rebuilds the pieces.
    void setText(const QString &text);
    const QList<TipPiece> &pieces() const { return m_pieces; }
    // The shown rich text, built from escaped pieces only.
    QString html() const;
    QLabel *label() const { return m_label; }

    // The pieces of a tip document; on a malformed document the pieces built so far, then the
    // whole text looked up, and a console line.
    static QList<TipPiece> createTextList(const QString &text);

    // Opens the link of the piece at `index` (a replaced placeholder with a non-empty link)
    // through the router.
    void activatePiece(int index);

signals:
    // The link of the tapped piece, just before the router opens it.
    void linkActivated(const QString &link);

private:
    void rebuild();

    QString m_text;
    TextStyle m_style;
    QColor m_linkColor;
    QList<TipPiece> m_pieces;
    QLabel *m_label;
};
