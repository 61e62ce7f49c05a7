// The "file" content: the file card (type icon, name, size or the download state with its
// ring), the upload bar of an own file while it is sent; a click downloads the file when it is
// only remote or its copy is gone, then opens it.
#pragma once

#include "chat/media/media_painters.h"
#include "chat/message_list/bubble_content.h"

#include <qcorotask.h>

class FileContent : public ClickOpenContent {
public:
    QSize sizeFor(const QVariantMap &message, const BubbleContext &ctx) const override;
    void paint(QPainter &p, const QRect &rect, const QVariantMap &message,
        const BubbleContext &ctx) const override;

    static int cardWidth(const BubbleContext &ctx);
    static MediaPaint::FileCardLook lookOf(const QVariantMap &message);
    // The open step: nothing while a download of this session runs; the read receipt of a
    // received file; a download when the file is only remote or its copy is gone and a remote
    // address is known; then the file is opened. The path opened, "" when nothing was.
    static QCoro::Task<QString> open(QVariantMap message);

protected:
    void clicked(const QVariantMap &message) override;
};
