/*
 * Opens the database and turns the outcome into a dialog where needed and a yes or no for the
 * caller. A failure is logged and shown with folder and reason, then the login is cleared and the
 * login page appears. A successful open may still bring news of a damaged file set aside, which is
 * told before true is returned.
 */
#include "messaging/session_store.h"

#include "foundation/app_router.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "messaging/db/im_db.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <exception>

QCoro::Task<bool> SessionStore::open()
{
    // Carries the reason out of the handlers, where co_await is not allowed.
    QString failure;
    try {
        co_await ImDb::open();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (!failure.isEmpty()) {
        const QString folder
            = QDir::toNativeSeparators(QFileInfo(ImDb::initDatabase()).absolutePath());
        qWarning().noquote() << "[im_db] the message store cannot be opened in" << folder << ":"
                             << failure;
        UI::dialog(lg(QStringLiteral("Messages cannot be stored in %folder%: %reason%. Check that "
                                     "the folder can be written, then sign in again."),
            { { QStringLiteral("folder"), folder }, { QStringLiteral("reason"), failure } }));
        // Awaited, so the login page is shown only after the clearing has finished.
        co_await UserAction::clearLoginInfo();
        AppRouter::showLogin();
        co_return false;
    }
    const QString movedAside = co_await ImDb::takeMovedAside();
    if (!movedAside.isEmpty()) {
        UI::dialog(lg(QStringLiteral("The message store was damaged and has been made anew; "
                                     "messages are loaded again from the service. The damaged "
                                     "file is kept as %file%"),
            { { QStringLiteral("file"), QDir::toNativeSeparators(movedAside) } }));
    }
    co_return true;
}
