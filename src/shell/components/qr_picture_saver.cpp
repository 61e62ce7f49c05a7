/*
 * Turns a widget into a PNG and passes it to the gallery, once storage access is granted. save()
 * asks for the permission and waits for the request to finish; an answer already there is handled
 * in the same coroutine, a later one by onPermission(), which starts the saving as a detached
 * task. Both ways end in saveGranted(), which checks the part, renders it and reports the result.
 */
#include "shell/components/qr_picture_saver.h"

#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/permission_action.h"
#include "foundation/ui.h"
#include "platform/image_gallery_saver.h"
#include "shell/components/qr_code_view.h"

#include <QBuffer>
#include <QDebug>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

QImage QrPictureSaver::render(QWidget *part, qreal pixelRatio)
{
    if (!part || part->size().isEmpty())
        return {};
    // The image is allocated in device pixels, while its pixel ratio lets the part draw in its own
    // logical coordinates: 100 by 50 at ratio 6 gives 600 by 300 pixels.
    QImage image(part->size() * pixelRatio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(pixelRatio);
    image.fill(Qt::transparent);
    // Without DrawWindowBackground in a transparent image, areas the part does not paint itself
    // would stay see-through.
    part->render(
        &image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

namespace {

QCoro::Task<> saveGranted(QPointer<QWidget> part)
{
    UI::showLoading();
    try {
        // The widget may have been destroyed while the permission was being asked; the QPointer is
        // then null.
        if (!part || !part->isVisible())
            throw std::runtime_error("the card is not on screen");
        // Checked before rendering, since a view without a code draws no modules and would give a
        // picture that looks saved but holds no code.
        for (const QrCodeView *code : part->findChildren<QrCodeView *>()) {
            if (!code->hasCode())
                throw std::runtime_error("the text does not fit a QR code");
        }
        const QImage image = QrPictureSaver::render(part);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (image.isNull() || !image.save(&buffer, "PNG"))
            png.clear();
        if (png.isEmpty()) {
            UI::hideLoading();
            co_return;
        }
        const GallerySaveResult answer = ImageGallerySaver::saveImage(png, QStringLiteral("qr"));
        UI::hideLoading();
        if (answer.isSuccess)
            UI::toast(lg(QStringLiteral("Save succeeded")));
        else
            UI::toast(
                lg(QStringLiteral("Save failed")) + QStringLiteral(":") + answer.errorMessage);
        qDebug().noquote() << "[qr] save answer: isSuccess" << answer.isSuccess << "errorMessage"
                           << answer.errorMessage << "file" << answer.filePath;
    } catch (const std::exception &e) {
        qWarning().noquote() << "=================保存二维码失败" << e.what();
        UI::hideLoading();
        UI::toast(lg(QStringLiteral("Save failed")));
    }
}

void onPermission(bool granted, QPointer<QWidget> part)
{
    if (granted)
        detached(saveGranted(part), "qr", "save picture");
    else
        UI::toast(lg(QStringLiteral("No album access permission")));
}

} // namespace

QCoro::Task<> QrPictureSaver::save(QPointer<QWidget> part)
{
    // The answer comes at once when the permission is held; after a rationale dialog it comes
    // later, and the rest then runs on its own.
    struct Wait {
        std::optional<bool> answer;
        bool late = false;
    };
    // Shared with the callback, which may run after this coroutine has returned and its locals are
    // gone.
    auto wait = std::make_shared<Wait>();
    std::function<void(bool)> onAnswer = [wait, part](bool granted) {
        if (wait->late)
            onPermission(granted, part);
        else
            wait->answer = granted;
    };
    auto asking = PermissionAction::requestStorage(std::move(onAnswer));
    co_await std::move(asking);
    if (!wait->answer) {
        // From here on the callback acts on the answer itself instead of storing it, as nobody
        // would read it any more.
        wait->late = true;
        co_return;
    }
    if (!*wait->answer) {
        UI::toast(lg(QStringLiteral("No album access permission")));
        co_return;
    }
    co_await saveGranted(part);
}
