// The one avatar of the client: the record's picture, or the first character of its title or name
// on a two-colour gradient that depends only on that text.
#pragma once

#include <QColor>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QVariantMap>
#include <QWidget>

class QuilAvatar : public QWidget {
    Q_OBJECT
public:
    struct BadgeColors {
        QColor top;
        QColor bottom;
    };

    // `size`: width and height in logical pixels.
    QuilAvatar(const QVariantMap &data, qreal size, QWidget *parent = nullptr);

    const QVariantMap &data() const { return m_data; }
    void setData(const QVariantMap &data);
    qreal avatarSize() const { return m_size; }
    void setAvatarSize(qreal size);

    // `title`, else `name`, else "", as text.
    static QString displayText(const QVariantMap &data);
    // The shown initial: the first character of the display text; " " for an empty text.
    static QString initial(const QString &displayText);
    // The sum of the UTF-16 code units of the whole text, modulo 255.
    static int colorKey(const QString &displayText);
    static BadgeColors colors(const QString &displayText);
    static BadgeColors colorsForKey(int v);

    enum class Picture { none, asset, network, invalid };
    // What the `avatar` value names: nothing, a bundled asset, an http(s) address, or anything else
    // (never loaded: the badge shows).
    static Picture pictureKind(const QVariantMap &data);
    // True while the picture covers the badge.
    bool showsPicture() const;

    QSize sizeHint() const override;

    // Paints the avatar of `data` as a circle filling `box`, for views that paint their rows
    // themselves; a network picture not loaded yet is requested and the letter badge shows.
    static void paint(QPainter &p, const QRectF &box, const QVariantMap &data);

protected:
    void paintEvent(QPaintEvent *) override;

private:
    void requestPicture();
    static void paintBadge(QPainter &p, const QRectF &box, const QString &text);

    QVariantMap m_data;
    qreal m_size;
    QString m_url;
    QMetaObject::Connection m_loaderConn;
};
