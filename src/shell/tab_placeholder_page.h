// A plain home tab page: the tab's title over the names of the records it lists.
#pragma once

#include "foundation/notifier.h"

#include <QVariantList>
#include <QWidget>
#include <functional>

class NoData;
class QVBoxLayout;

class TabPlaceholderPage : public QWidget {
    Q_OBJECT
public:
    // `title`: the English source text of the tab title; `records`: what the page lists.
    // `open`: what a tap on a row does with its record (none: nothing).
    TabPlaceholderPage(const QString &pageName, const QString &title,
        Notifier<QVariantList> &records, std::function<void(const QVariantMap &)> open = {},
        QWidget *parent = nullptr);

    QString pageName() const { return m_pageName; }
    // The titles shown, in order.
    QStringList shownTitles() const;

private:
    void refresh();

    QString m_pageName;
    Notifier<QVariantList> &m_records;
    std::function<void(const QVariantMap &)> m_open;
    QVBoxLayout *m_rows = nullptr;
    NoData *m_empty = nullptr;
    QWidget *m_list = nullptr;
    QWidget *m_scroll = nullptr;
    QStringList m_titles;
};
