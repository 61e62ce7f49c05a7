#include "app/app_start.h"

#include "app/app_wiring.h"
#include "foundation/app_life_listener.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "foundation/local_storage.h"
#include "foundation/my_http_overrides.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_sound.h"
#include "foundation/session_start.h"
#include "foundation/widget_ui.h"
#include "platform/sqlite_binding.h"
#include "platform/startup_probe.h"
#include "shell/app_window_listener.h"
#include "shell/components/quil_font.h"
#include "shell/in_app_notification.h"

namespace {

// The sign-in page sets its size only when the user comes back to it from a page above; its first
// showing, at start-up, gets the sign-in size from here.
void sizeForSignIn(AppWindowListener &window)
{
    window.setLoginWindowSize();
}

} // namespace

QCoro::Task<> AppStart::startUp(ImApp *&root)
{
    // Before anything reads a preference: an unusable store is reported and kept in memory.
    LocalStorage::checkStore();
    MyHttpOverrides::install(); // 3
    // 4: design units are a fixed half logical pixel (units.h); there is no screen to measure.
    SqliteBinding::verifyLoads(); // 5: the store (ImDb) then opens SQLite directly
    AppWindowListener &window = AppWindowListener::getInstance();
    window.init(); // 6: the window stays hidden
    AppLifeListener *life = Global::createAppLifeListener(qApp); // 7
    life->attach();
    QuilSound::initialize(); // 8
    // 9: orientation locks do not apply to desktop windows.
    AppWiring::install();
    AppWiring::startMessaging();
    AppRouter::setUp(); // 10
    SessionStart::setAfterFirstFrame(true);
    co_await Global::init(); // 11
    AppNotifier::instance(); // 12
    // The stored language is known from step 11 on: the font stack follows it, and every change.
    AppNotifier::follow(qApp, [] { QuilFont::installAppFont(); });
    root = new ImApp;
    // The banner host wraps the root view, so every page finds it.
    auto *banners = new InAppNotification;
    banners->setContentView(root);
    window.setContentView(banners);
    // Dialogs, sheets, popups, the toast and the loading overlay, over the whole window.
    QWidget *frame = window.windowManager().window();
    (new WidgetUi(frame))->setParent(frame);
    root->navigator()->pushNamed(QStringLiteral("/"), RouteTransition::none);
    sizeForSignIn(window);
    life->watchWindow(window.windowManager().window());
    StartupProbe::watch(window.windowManager().window());
    window.showWhenReady(); // 13
}
