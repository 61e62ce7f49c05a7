// Rows of any view that wait for something keyed by a text (a picture's source, a video's
// thumbnail): each is told once, then forgotten; a row that paints again waits again.
#pragma once

#include "chat/message_list/bubble_content.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

class RowWatchers {
public:
    void add(const QString &key, BubbleHost *host, const QString &uuid)
    {
        if (!host || key.isEmpty())
            return;
        QList<Entry> &list = m_rows[key];
        for (const Entry &e : list)
            if (e.host == host && e.uuid == uuid && e.widget)
                return;
        list.append({ host->hostWidget(), host, uuid });
    }
    // Repaints the waiting rows and keeps them waiting (progress).
    void update(const QString &key) const
    {
        for (const Entry &e : m_rows.value(key))
            if (e.widget)
                e.host->updateRow(e.uuid);
    }
    // Lays the waiting rows out again and forgets them (the wait is over).
    void finish(const QString &key)
    {
        const QList<Entry> list = m_rows.take(key);
        for (const Entry &e : list)
            if (e.widget)
                e.host->relayoutRow(e.uuid);
    }
    void clear() { m_rows.clear(); }

private:
    struct Entry {
        QPointer<QWidget> widget; // the host is gone when its widget is
        BubbleHost *host = nullptr;
        QString uuid;
    };
    QHash<QString, QList<Entry>> m_rows;
};
