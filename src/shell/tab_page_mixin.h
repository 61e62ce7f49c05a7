// How a tab page learns that its tab became the current one.
#pragma once

#include <QMetaObject>
#include <QString>

// Mixed into a tab page: bind() runs onShow() at once, and again each time the current tab
// (AppRouter::tabPageName) changes to the page's own tab.
class TabPageMixin {
public:
    virtual ~TabPageMixin();

    void bind(const QString &tabName);
    void unbind();
    QString tabName() const { return m_tabName; }
    bool isBound() const { return bool(m_connection); }

protected:
    virtual void onShow() = 0;

private:
    QString m_tabName;
    QString m_lastSeen; // the current tab name last seen: only a change counts
    QMetaObject::Connection m_connection;
};
