#include "foundation/client_lifecycle.h"

#include "foundation/app_life_listener.h"
#include "foundation/console.h"
#include "foundation/device_info.h"
#include "foundation/session_start.h"
#include "foundation/system_action.h"
#include "foundation/user_action.h"
#include "foundation/widget_notify.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>

namespace {

// The steps of start-up; what lies above foundation comes through the session's hooks, which
// the composition root fills.

// No session survives a restart, so the session finds nobody signed in. Nobody awaits it: the
// first window never waits on the network, and the user info is applied when it arrives.
QCoro::Task<> initSession()
{
    try {
        co_await UserAction::init(true);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[global] the session did not start:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[global] the session did not start";
    }
}

// Polled like the first-frame flag; a window that never draws still gets its session.
void initSessionAfterFirstFrame()
{
    if (ClientLifecycle::firstFrameDrawn) {
        initSession();
        return;
    }
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(ClientLifecycle::firstFramePollMs);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, timer, [timer, waited] {
        if (!ClientLifecycle::firstFrameDrawn && waited.elapsed() < SessionStart::maxWaitMs)
            return;
        timer->stop();
        timer->deleteLater();
        initSession();
    });
    timer->start();
}

bool afterFirstFrameFlag = false;

void lifeLine(const char *text)
{
    qCInfo(lcTrace).noquote() << "[lifecycle]" << QString::fromUtf8(text);
}

} // namespace

void SessionStart::setAfterFirstFrame(bool after)
{
    afterFirstFrameFlag = after;
}

bool SessionStart::afterFirstFrame()
{
    return afterFirstFrameFlag;
}

QCoro::Task<> ClientLifecycle::start()
{
    // Theme and locale, then the catalog of that language.
    co_await SystemAction::init();
    DeviceInfo::fill();
    if (SessionStart::afterFirstFrame())
        initSessionAfterFirstFrame();
    else
        initSession();
    watchFirstFrame();
}

AppLifeListener *ClientLifecycle::createListener(QObject *parent)
{
    AppLifeListener::Callbacks c;
    c.onResume = [] {
        lifeLine("=============我获取焦点了");
        resume();
    };
    c.onInactive = [] {
        lifeLine("=============onInactive");
        visible = false;
    };
    c.onHide = [] {
        lifeLine("=============我隐藏了");
        visible = false;
    };
    c.onShow = [] { lifeLine("=============我显示了"); };
    c.onPause = [] { lifeLine("=============我暂停了"); };
    c.onRestart = [] { lifeLine("=============我重启了"); };
    c.onDetach = [] {
        lifeLine("=============我退出了");
        UserAction::hooks().closeSocket();
    };
    return new AppLifeListener(std::move(c), parent);
}

void ClientLifecycle::watchFirstFrame()
{
    auto *timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(firstFramePollMs);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        if (!firstFrameDrawn)
            return;
        timer->stop();
        timer->deleteLater();
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            visible = true;
    });
    timer->start();
}

void ClientLifecycle::resume()
{
    visible = true;
    if (homeShown && !UserAction::hooks().isSocketClosedByUser()) {
        // The conversation sync without force, not awaited.
        UserAction::hooks().getOfflineMessage(false);
        WidgetNotify::getInstance().doneNotifyRequest();
    }
}
