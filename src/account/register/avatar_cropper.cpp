/*
 * Lets the user pick a square out of a picture and saves it as a JPEG. The square is kept as an
 * offset in picture pixels, and its side is always the picture's shorter one. The canvas converts
 * between those pixels and the widget: it scales the square up or down to paint it, and turns
 * pointer movement back into picture pixels for `moveFrame`, which clamps and repaints. `finish`
 * cuts the same rectangle from the unscaled picture, so the display size does not affect the
 * result.
 */
#include "account/register/avatar_cropper.h"

#include "foundation/l10n_localizations.h"
#include "foundation/ui.h"
#include "shell/components/quil_font.h"
#include "shell/components/small_button.h"

#include <QDir>
#include <QHBoxLayout>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUuid>
#include <QVBoxLayout>

// Draws the fitted picture, dims what lies outside the square and drags the square.
class AvatarCropper::Canvas : public QWidget {
public:
    explicit Canvas(AvatarCropper *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setMinimumSize(300, 300);
        setCursor(Qt::SizeAllCursor);
    }

    // The picture's place in the widget and its scale.
    QRectF imageRect() const
    {
        // A 1200x800 picture in a 300x300 widget becomes 300x200, centred at (0, 50), with a scale
        // of 0.25.
        const QSizeF s
            = QSizeF(m_owner->m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        return { (width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height() };
    }
    qreal scale() const
    {
        // The fallback of 1 keeps the division in `mouseMoveEvent` valid when no picture was read.
        return m_owner->m_image.isNull() ? 1 : imageRect().width() / m_owner->m_image.width();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xFF1E1E1E));
        if (m_owner->m_image.isNull())
            return;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF img = imageRect();
        p.drawImage(img, m_owner->m_image);
        const QRect crop = m_owner->cropRect();
        const qreal k = scale();
        // With the 1200x800 example the starting square, 800 wide at x 200, is drawn 200 wide at x
        // 50.
        const QRectF frame(img.left() + crop.x() * k, img.top() + crop.y() * k, crop.width() * k,
            crop.height() * k);
        QPainterPath outside;
        outside.addRect(img);
        QPainterPath inside;
        inside.addRect(frame);
        p.fillPath(outside.subtracted(inside), QColor(0, 0, 0, 130));
        p.setPen(QPen(Qt::white, 1.5));
        p.drawRect(frame);
    }
    void mousePressEvent(QMouseEvent *e) override { m_last = e->position(); }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        // At scale 0.25 a pointer move of 10 widget pixels shifts the square by 40 picture pixels.
        const QPointF d = (e->position() - m_last) / scale();
        m_last = e->position();
        m_owner->moveFrame(d.toPoint());
    }

private:
    AvatarCropper *m_owner;
    QPointF m_last;
};

AvatarCropper::AvatarCropper(const QString &imagePath, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("avatarCropper"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#avatarCropper { background: white; border-radius: 8px; }"));
    QImageReader reader(imagePath);
    // Applies the orientation stored in the file, so the sizes and the crop below refer to the
    // upright picture. Must be set before `read`.
    reader.setAutoTransform(true);
    m_image = reader.read();
    if (!m_image.isNull()) {
        // Starts with the square centred: 1200x800 gives side 800 and offset (200, 0).
        const int side = qMin(m_image.width(), m_image.height());
        m_offset = QPoint((m_image.width() - side) / 2, (m_image.height() - side) / 2);
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    m_canvas = new Canvas(this);
    column->addWidget(m_canvas, 1);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const QuilLocalizations texts = lang();
    SmallButton::Options plain;
    plain.bgColor = QColor(0xFFF2F3F5);
    plain.textColor = QColor(0xFF333333);
    auto *cancelButton = new SmallButton([this] { cancel(); }, texts.cancel(), plain);
    cancelButton->setObjectName(QStringLiteral("cropCancel"));
    auto *doneButton = new SmallButton([this] { finish(); }, texts.done());
    doneButton->setObjectName(QStringLiteral("cropDone"));
    m_cancel = cancelButton;
    m_done = doneButton;
    row->addStretch(1);
    row->addWidget(cancelButton);
    row->addWidget(doneButton);
    column->addLayout(row);
}

QRect AvatarCropper::cropRect() const
{
    if (m_image.isNull())
        return {};
    const int side = qMin(m_image.width(), m_image.height());
    return { m_offset, QSize(side, side) };
}

void AvatarCropper::moveFrame(const QPoint &delta)
{
    if (m_image.isNull())
        return;
    const int side = qMin(m_image.width(), m_image.height());
    // Along the shorter side the upper bound is 0, so the square slides only along the longer one.
    // For 1200x800, x stays within 0 to 400 and y stays 0.
    m_offset = QPoint(qBound(0, m_offset.x() + delta.x(), m_image.width() - side),
        qBound(0, m_offset.y() + delta.y(), m_image.height() - side));
    m_canvas->update();
}

void AvatarCropper::finish()
{
    if (m_image.isNull())
        return;
    const QString path = QDir::temp().filePath(
        QStringLiteral("corvalin-avatar-%1.jpg").arg(QUuid::createUuid().toString(QUuid::Id128)));
    // A failed save leaves the popup open and emits nothing, so the user can press the button
    // again or cancel.
    if (!m_image.copy(cropRect()).save(path, "JPEG", kJpegQuality))
        return;
    // Emitted before the popup is told to close, so directly connected slots run while this widget
    // still exists.
    emit cropped(path);
    UI::closePopup(this);
}

void AvatarCropper::cancel()
{
    UI::closePopup(this);
}
