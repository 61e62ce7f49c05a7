/*
 * Watches the router's tab name and calls onShow when it changes to the bound one; a notification
 * that repeats the last name is ignored.
 */
#include "shell/tab_page_mixin.h"

#include "foundation/app_router.h"

TabPageMixin::~TabPageMixin()
{
    unbind();
}

void TabPageMixin::bind(const QString &tabName)
{
    unbind();
    m_tabName = tabName;
    auto &current = AppRouter::tabPageName();
    m_lastSeen = current.value();
    // No context object is given, so only unbind() ends this connection.
    m_connection = QObject::connect(&current, &NotifierBase::changed, [this] {
        const QString now = AppRouter::tabPageName().value();
        if (now == m_lastSeen)
            return;
        m_lastSeen = now;
        if (now == m_tabName)
            onShow();
    });
    onShow();
}

void TabPageMixin::unbind()
{
    if (m_connection)
        QObject::disconnect(m_connection);
    m_connection = {};
}
