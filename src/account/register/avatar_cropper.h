// The square crop of a picked picture: the picture fitted in the box with a square frame that
// the pointer moves; "Done" writes the framed square as a JPEG of quality 90.
#pragma once

#include <QImage>
#include <QWidget>

class AvatarCropper : public QWidget {
    Q_OBJECT
public:
    static constexpr int kJpegQuality = 90;

    // An image that cannot be read shows an empty box; "Done" then writes nothing.
    explicit AvatarCropper(const QString &imagePath, QWidget *parent = nullptr);

    bool hasImage() const { return !m_image.isNull(); }
    // The framed square in the picture's own pixels.
    QRect cropRect() const;
    // Moves the frame by a distance in the picture's pixels (clamped to the picture).
    void moveFrame(const QPoint &delta);

    QWidget *cancelButton() const { return m_cancel; }
    QWidget *doneButton() const { return m_done; }

    // Writes the crop to a new temporary file and reports it, then closes; nothing on failure.
    void finish();
    void cancel();

    QSize sizeHint() const override { return { 360, 420 }; }

signals:
    void cropped(const QString &jpegPath);

private:
    class Canvas;
    QImage m_image;
    QPoint m_offset; // top-left of the square, in picture pixels
    Canvas *m_canvas = nullptr;
    QWidget *m_cancel = nullptr;
    QWidget *m_done = nullptr;
};
