// Painters of the media contents, shared by the message list's contents, the widgets over them
// and the forwarding preview. Lengths are design units times `scale` (the design unit in
// logical pixels) unless named plain.
#pragma once

#include <QColor>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

namespace MediaPaint {

// A ring around `rect`'s centre: `value` 0..1, or indeterminate (a turning arc) when absent.
void ring(QPainter &p, const QRectF &rect, qreal stroke, std::optional<qreal> value,
    const QColor &track, const QColor &color, int animationMs);
// The upload ring of images and videos: 80 across, stroke 8, white track at alpha 150.
void uploadRing(QPainter &p, const QRect &box, qreal fraction, qreal scale, int animationMs);
// A spinner in the primary colour, `side` across, centred in `box`.
void spinner(QPainter &p, const QRect &box, qreal side, int animationMs);
// The round play mark, `side` across, centred in `box`.
void playCircle(QPainter &p, const QRect &box, qreal side);

// The picture drawn to cover `rect` (cropped, never stretched).
void coverPixmap(QPainter &p, const QRect &rect, const QPixmap &pm);

// The broken-file view: a broken picture 100 by 100, the expired text centred, 20 below.
QSize brokenFileSize(qreal textScale, int maxWidth);
void brokenFile(QPainter &p, const QRect &rect, qreal textScale);

// The grey box of a remote picture that is loading: padding 50, radius 10, a ring 50 across.
QSize loadingBoxSize(qreal scale);
void loadingBox(
    QPainter &p, const QRect &rect, qreal scale, std::optional<qreal> value, int animationMs);

// A picture of `natural` size fitted in maxWidth by maxHeight, at least minWidth wide.
QSize fitImage(QSize natural, int maxWidth, int maxHeight, int minWidth = 0);

// The video view: black ground, the thumbnail (or nothing), a spinner while there is no
// thumbnail, the play mark when there is one and the message is not sending, the duration in
// the corner.
struct VideoLook {
    QPixmap thumbnail;
    bool waiting = false; // no thumbnail yet: the spinner
    bool sending = false;
    QString timeText;
};
QSize emptyVideoSize(qreal scale); // 200 by 360
void video(QPainter &p, const QRect &rect, const VideoLook &look, qreal scale, int animationMs);

// The file card: type icon 35 by 35 (plain), 10, the name over the status line; vertical
// padding 10. The ring over the icon while downloading.
struct FileCardLook {
    QString file;
    QString name;
    QString size;
    bool downloading = false;
    qint64 received = 0;
    qint64 total = 0;
    // The card stands on the own bubble's green, where the theme's grey cannot be read.
    bool onOwnBubble = false;
};
QSize fileCardSize(const FileCardLook &look, int width, qreal scale, qreal textScale);
void fileCard(QPainter &p, const QRect &rect, const FileCardLook &look, qreal scale,
    qreal textScale, int animationMs);
// The own file's upload bar along the bottom of the card: height 8, radius 8.
void uploadBar(QPainter &p, const QRect &contentRect, qreal fraction, qreal scale);
// The file type icon: "image", "video", "audio", "word", "zip", "excel", "ppt", "pdf", "unknown".
void fileTypeIcon(QPainter &p, const QRectF &rect, const QString &typeName);

// The voice row: play button 40 across, 10, the slider in a box 300 by 60, 10, the duration;
// mirrored for an own message.
struct VoiceLayout {
    QRect button;
    QRect slider; // the slider's box
    QRect track; // the part the thumb moves along
    QRect time;
    QSize size;
};
VoiceLayout voiceLayout(bool isRight, qreal scale, qreal textScale, const QString &timeText);
struct VoiceLook {
    bool isRight = false;
    bool playing = false;
    bool ready = false;
    qreal progress = 0; // 0..100
    QString timeText;
    QColor primary;
};
void voiceRow(QPainter &p, const QRect &rect, const VoiceLook &look, qreal scale, qreal textScale,
    int animationMs);
// The slider's value (0..100, steps of 0.5) at x inside a laid-out row.
qreal voiceSliderValue(const VoiceLayout &layout, int x);

} // namespace MediaPaint
