#include "foundation/widget_notify.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
WidgetNotify *g_instance = nullptr;
}

WidgetNotify::WidgetNotify()
    : QObject(QCoreApplication::instance())
    , m_poll(new QTimer(this))
{
    m_poll->setInterval(kPollMs);
    connect(m_poll, &QTimer::timeout, this, &WidgetNotify::doneNotifyRequest);
    m_poll->start();
}

WidgetNotify &WidgetNotify::getInstance()
{
    if (!g_instance)
        g_instance = new WidgetNotify;
    return *g_instance;
}

bool WidgetNotify::exists()
{
    return g_instance != nullptr;
}

void WidgetNotify::doneNotifyRequest()
{
    // Each pending request would be served here; no kind of request is defined, so nothing
    // ever waits in the map.
}

void WidgetNotify::clear()
{
    m_requests.clear();
}

EventBus &EventBus::instance()
{
    static EventBus bus;
    return bus;
}
