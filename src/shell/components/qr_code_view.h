// A QR code at a fixed size, optionally with an avatar in a white-bordered circle over its
// middle. A code that carries the avatar is made at the highest error-correction level, so the
// covered modules are recovered by any reader.
#pragma once

#include "shell/components/qr_code_painter.h"

#include <QVariantMap>
#include <QWidget>

#include <optional>

class QuilAvatar;

class QrCodeView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kDefaultSize = 550; // r
    static constexpr qreal kQuietMargin = 10; // r
    // Side of the avatar over the middle, as a share of the code's side.
    static constexpr qreal kCenterShare = 0.2;

    explicit QrCodeView(
        const QString &text = {}, qreal size = kDefaultSize, QWidget *parent = nullptr);

    QString text() const { return m_painter.text(); }
    void setText(const QString &text);
    const QrCodePainter &painter() const { return m_painter; }
    // False when the text does not fit any code: nothing is drawn.
    bool hasCode() const { return !m_painter.isEmpty(); }

    // The avatar record (`avatar`, `name`/`title`) over the middle; none removes it.
    void setCenterAvatar(const std::optional<QVariantMap> &data);
    QuilAvatar *centerAvatar() const { return m_center; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    void rebuild();
    void placeCenter();

    QrCodePainter m_painter;
    qreal m_size;
    QuilAvatar *m_center = nullptr;
};
