/*
 * Asks the service for the groups matching the text and switches between a loading view, the list
 * and the empty state. onSearch() sets m_busy and a new m_sequence, searchGroup() waits for the
 * answer and groupsOf() checks its shape; refresh() then draws everything from m_groups and
 * m_busy. Both must therefore be set before refresh() is called.
 */
#include "contacts/search_group_chats_page.h"

#include "contacts/search_result_list.h"
#include "contacts/search_rows.h"
#include "foundation/api/chat_api.h"
#include "foundation/lg.h"
#include "shell/components/no_data.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>

SearchGroupChatsPage::SearchGroupChatsPage(const QString &text, QWidget *parent)
    : SearchPopupPage(text, QStringLiteral("Search group chats"), parent)
    , m_list(new SearchResultList(this))
    , m_loading(new NoData(true, this))
{
    setObjectName(QStringLiteral("SearchGroupChatsPage"));
    column()->addWidget(m_loading, 1);
    column()->addWidget(m_list, 1);
    column()->addWidget(noneView(), 1);
    onSearch();
}

std::optional<QVariantList> SearchGroupChatsPage::groupsOf(const QVariantMap &answer)
{
    const QVariant last
        = answer.value(QStringLiteral("meta")).toMap().value(QStringLiteral("last_page"));
    bool ok = false;
    const double n = last.toDouble(&ok);
    const bool number = last.typeId() == QMetaType::Int || last.typeId() == QMetaType::LongLong
        || last.typeId() == QMetaType::Double;
    if (!number || !ok || n != std::floor(n))
        return std::nullopt;
    const QVariant data = answer.value(QStringLiteral("data"));
    if (data.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return data.toList();
}

void SearchGroupChatsPage::onSearch()
{
    ++m_sequence;
    if (searchText().isEmpty()) {
        // The answer to an earlier text will be dropped by its sequence number and cannot end the
        // busy state, so it ends here.
        m_busy = false;
        m_groups.clear();
        refresh();
        return;
    }
    m_busy = true;
    refresh();
    searchGroup();
}

QCoro::Task<> SearchGroupChatsPage::searchGroup()
{
    QPointer<SearchGroupChatsPage> self(this);
    const quint64 sequence = m_sequence;
    std::optional<QVariantList> groups;
    try {
        const ResponseMap answer = co_await ChatApi::getGroupList(searchText(), 1, kPageSize);
        if (answer.isSuccess())
            groups = groupsOf(answer.map);
    } catch (const std::exception &e) {
        qInfo("[search] groups not found: %s", e.what());
    }
    // Only the answer to the text now in the box ends the busy state.
    if (!self || sequence != m_sequence)
        co_return;
    m_busy = false;
    // After a failed or malformed answer the groups found earlier stay.
    if (groups)
        m_groups = *groups;
    refresh();
}

void SearchGroupChatsPage::refresh()
{
    QList<SearchRow> rows;
    if (!m_groups.isEmpty())
        rows.append(SearchRows::caption(lg(QStringLiteral("Group chats"))));
    for (const QVariant &g : std::as_const(m_groups))
        rows.append(SearchRows::group(g.toMap(), searchText()));
    m_list->resultModel()->setRows(std::move(rows));
    m_loading->setVisible(m_busy);
    // Exactly one of the three views is visible: loading while busy, otherwise the list or the
    // empty state.
    m_list->setVisible(!m_busy && !m_groups.isEmpty());
    showNone(!m_busy && m_groups.isEmpty());
    if (!m_busy)
        emit searched();
}
