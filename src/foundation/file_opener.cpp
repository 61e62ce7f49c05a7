/*
 * Decides how a file is shown: in a full-screen image or video view, in its folder when it could
 * be run, or in the system's default program. The launch test outranks the kind its name suggests,
 * so it is made before a viewer is chosen. If the default program does not take the file, the user
 * is offered its folder instead.
 */
#include "foundation/file_opener.h"

#include "foundation/file_kinds.h"
#include "foundation/image_preview_view.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "platform/system_launcher.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

void offerFolderOf(const QString &path)
{
    // Nothing opened it, maybe silently: say so, name the folder the file is in, and offer it.
    if (!QFileInfo::exists(path)) {
        UI::toast(lg(QStringLiteral("File not found")));
        return;
    }
    ConfirmOptions o;
    o.title = lg(QStringLiteral("Fail to open file"));
    o.confirmText = lg(QStringLiteral("Open the folder..."));
    // The callback copies path, since the caller's reference may be gone by the time the user
    // answers.
    UI::confirm(
        QDir::toNativeSeparators(QFileInfo(path).absolutePath()),
        [path] { FileOpener::showInFolder(path); }, o);
}

} // namespace

QCoro::Task<> FileOpener::open(const QString &path)
{
    // Asked once, because it may read the file. A ".png" with the execute permission set counts as
    // launchable and goes to its folder. path is a reference that no branch reads after a
    // co_await; keep it so, or copy it first.
    const bool launchable = FileKinds::isLaunchable(path);
    if (FileKinds::isImage(path) && !launchable) {
        co_await UI::fullScreenPopup(imageViewer ? imageViewer(path) : new ImagePreviewView(path));
        co_return;
    }
    if (FileKinds::isVideo(path) && !launchable && videoViewer) {
        co_await UI::fullScreenPopup(videoViewer(path));
        co_return;
    }
    if (launchable) {
        showInFolder(path);
        co_return;
    }
    UI::showLoading(lg(QStringLiteral("Opening file")));
    try {
        const bool done = SystemLauncher::instance().openFile(path);
        // Hidden here and in the catch, so the loading notice goes away on either way out, before
        // a dialog or toast appears.
        UI::hideLoading();
        if (!done)
            offerFolderOf(path);
    } catch (const std::exception &e) {
        UI::hideLoading();
        UI::toast(lg(QStringLiteral("Fail to open file")));
        qWarning().noquote() << "[file] ========================message_file:" << e.what();
    }
}

void FileOpener::showInFolder(const QString &path)
{
    if (!SystemLauncher::instance().revealFile(path))
        UI::toast(lg(QStringLiteral("Fail to open file")));
}
