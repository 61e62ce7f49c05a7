/*
 * Shows one row per record of a notifier and rebuilds the whole list each time the notifier
 * reports a change. The constructor sets up a scroll area and an empty-state view in the same
 * column, and refresh() shows exactly one of them. The notifier is held by reference, so it must
 * outlive the page.
 */
#include "shell/tab_placeholder_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/hover_bg.h"
#include "shell/components/no_data.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QString titleOf(const QVariantMap &record)
{
    // The first non-empty key wins: an empty title with the name "Ann" gives "Ann". With none
    // filled the row still appears, with an empty label.
    for (const char *key : { "title", "name", "username" }) {
        const QString v = record.value(QString::fromLatin1(key)).toString();
        if (!v.isEmpty())
            return v;
    }
    return QString();
}
} // namespace

TabPlaceholderPage::TabPlaceholderPage(const QString &pageName, const QString &title,
    Notifier<QVariantList> &records, std::function<void(const QVariantMap &)> open, QWidget *parent)
    : QWidget(parent)
    , m_pageName(pageName)
    , m_records(records)
    , m_open(std::move(open))
{
    setObjectName(pageName);
    PageFrame::paintBackground(this, AppTheme::current().background);

    QVBoxLayout *column = PageFrame::bareColumn(this);
    auto *heading = new QLabel(lg(title), this);
    heading->setObjectName(QStringLiteral("tabTitle"));
    heading->setFont(QuilFont::fromStyle(AppTheme::current().headlineSmall));
    heading->setContentsMargins(ri(30), 12, ri(30), 8);
    column->addWidget(heading);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_rows = PageFrame::bareColumn(m_list);
    scroll->setWidget(m_list);
    m_scroll = scroll;
    column->addWidget(scroll, 1);
    m_empty = new NoData(false, this);
    column->addWidget(m_empty, 1);

    connect(&m_records, &NotifierBase::changed, this, &TabPlaceholderPage::refresh);
    refresh();
}

QStringList TabPlaceholderPage::shownTitles() const
{
    return m_titles;
}

void TabPlaceholderPage::refresh()
{
    // takeAt hands over the layout item but not its widget, so both are deleted here. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_titles.clear();
    for (const QVariant &v : m_records.value()) {
        const QVariantMap record = v.toMap();
        const QString title = titleOf(record);
        m_titles.append(title);
        auto *content = new QWidget;
        auto *row = new QHBoxLayout(content);
        row->setContentsMargins(ri(30), 9, ri(30), 9);
        row->setSpacing(12);
        QVariantMap face = record;
        // The avatar gets the resolved title, while a tap passes on the record as it came.
        face.insert(QStringLiteral("title"), title);
        row->addWidget(new QuilAvatar(face, 40, content));
        auto *label = new QLabel(title, content);
        // Plain text keeps a name containing markup from being rendered as rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(QuilFont::fromStyle(AppTheme::current().titleMedium));
        row->addWidget(label, 1);
        std::function<void()> tap;
        // The handler holds its own copies of the callback and the record, so it does not depend
        // on this loop's variables. Without a callback the tap stays empty.
        if (m_open)
            tap = [open = m_open, record] { open(record); };
        auto *cell = new HoverBg(content, tap);
        m_rows->addWidget(cell);
    }
    // The stretch takes the spare height, so few rows stay together at the top.
    m_rows->addStretch(1);
    const bool empty = m_titles.isEmpty();
    m_scroll->setVisible(!empty);
    m_empty->setVisible(empty);
}
