/*
 * Fills a list of chats from the database and hands the chosen ones to a callback. load() replaces
 * m_entries, rebuild() turns entries and ticks into model rows, and updateBar() sets the two bar
 * buttons to match. m_selected holds positions in m_entries, not chat keys, so it is cleared
 * whenever the entries are replaced. A change to the mode or the ticks goes through rebuild(),
 * which keeps the rows and the bar in step.
 */
#include "chat/chat_select_page.h"

#include "chat/chat_pick_list.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"
#include "shell/components/input_field.h"
#include "shell/components/map_rows.h"
#include "shell/components/picker_frame.h"
#include "shell/components/picker_search_row.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/row_list_view.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QVBoxLayout>

ChatSelectPage::ChatSelectPage(OnSelected onSelected, QWidget *parent)
    : QWidget(parent)
    , m_onSelected(std::move(onSelected))
{
    setObjectName(QStringLiteral("ChatSelectPage"));

    m_leftText = PickerFrame::barText(QString());
    m_leftText->setContentsMargins(0, 0, 10, 0);
    auto *left = new QuilButtonWidget(m_leftText, [this] { tapLeft(); });
    left->setObjectName(QStringLiteral("pickerLeft"));
    m_rightStack = new QStackedWidget;
    m_multipleText
        = PickerFrame::barText(lg(QStringLiteral("Multiple")), AppTheme::current().primary);
    // The order of the two pages matters: index 0 is "Multiple" and index 1 is "Done", as
    // updateBar() selects them.
    m_rightStack->addWidget(new QuilButtonWidget(m_multipleText, [this] { setMultiSelect(true); }));
    SmallButton::Options doneOptions;
    doneOptions.disable = true;
    m_done
        = new SmallButton([this] { confirmSelection(); }, lg(QStringLiteral("Done")), doneOptions);
    m_done->setObjectName(QStringLiteral("pickerDone"));
    m_rightStack->addWidget(m_done);
    const PickerFrame frame(this, left, lg(QStringLiteral("Select a chat")), m_rightStack,
        [this](const QString &text) { load(text); });
    m_searchRow = frame.searchRow;
    m_model = new MapRowModel(QStringLiteral("uuid"), QStringLiteral("title"), this);
    m_view = frame.list;
    m_view->setObjectName(QStringLiteral("pickerRows"));
    m_view->setUniformItemSizes(true);
    m_view->setItemDelegate(new ChatPickDelegate(m_view));
    m_view->setModel(m_model);
    connect(m_view, &QListView::clicked, this,
        [this](const QModelIndex &index) { chooseRow(index.row()); });
    // The hand over the rows only, not over the empty list under them.
    connect(m_view, &QListView::entered, this,
        [this] { m_view->viewport()->setCursor(Qt::PointingHandCursor); });
    connect(
        m_view, &QListView::viewportEntered, this, [this] { m_view->viewport()->unsetCursor(); });
    // Both calls use the widgets and the model made above, so they come last.
    updateBar();
    load(QString());
}

QVariantList ChatSelectPage::selection() const
{
    // Walks the ticks, not the entries: with ticks 4, 1 the chat at position 4 comes first.
    QVariantList out;
    for (int i : m_selected)
        out.append(m_entries.at(i));
    return out;
}

void ChatSelectPage::enterSearchMode()
{
    m_searchRow->enterSearchMode();
}

QCoro::Task<> ChatSelectPage::load(QString keyword)
{
    // The page can be destroyed while the query is pending, so self is tested before a member is
    // touched after the awaits.
    QPointer<ChatSelectPage> self(this);
    // Each call takes the next number. If "a" gets 2 and "ab" gets 3, the answer to "a" finds
    // m_sequence at 3 and is dropped, however late it comes.
    const quint64 sequence = ++m_sequence;
    DbRows rows;
    try {
        co_await ImDb::open();
        rows = co_await ImMessageAction::model().getChatList(keyword);
    } catch (const std::exception &e) {
        // A failed read leaves the rows and ticks already shown and does not emit entriesLoaded().
        qWarning("[chat] chats for the picker not read: %s", e.what());
        co_return;
    }
    // Only the answer to the text now in the box is shown.
    if (!self || sequence != m_sequence)
        co_return;
    m_entries.clear();
    // Positions ticked in the old entries would point at other chats in the new ones.
    m_selected.clear();
    QSet<QString> keys;
    for (const DbRow &row : rows) {
        const QString key = ChatLogic::getUUID(row);
        // The first row of a chat wins; later rows with the same key are left out.
        if (keys.contains(key))
            continue;
        keys.insert(key);
        m_entries.append(QVariantMap { { QStringLiteral("uuid"), key },
            { QStringLiteral("user_id"), row.value(QStringLiteral("user_id")) },
            { QStringLiteral("group_id"), row.value(QStringLiteral("group_id")) },
            { QStringLiteral("avatar"), row.value(QStringLiteral("avatar")) },
            { QStringLiteral("title"), row.value(QStringLiteral("title")) } });
    }
    rebuild();
    emit entriesLoaded();
}

void ChatSelectPage::rebuild()
{
    QList<MapRow> rows;
    rows.reserve(m_entries.size());
    for (int i = 0; i < m_entries.size(); ++i) {
        // Outside multi-select the state is none, which is distinct from off, an unticked row in
        // multi-select.
        MapRow::Check check = MapRow::Check::none;
        if (m_multi)
            check = m_selected.contains(i) ? MapRow::Check::on : MapRow::Check::off;
        rows.append({ m_entries.at(i).toMap(), check });
    }
    m_model->setItems(std::move(rows));
    updateBar();
}

void ChatSelectPage::chooseRow(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    if (!m_multi) {
        if (m_onSelected)
            m_onSelected({ m_entries.at(row) });
        return;
    }
    if (m_selected.contains(row))
        m_selected.removeOne(row);
    else
        m_selected.append(row);
    rebuild();
}

void ChatSelectPage::setMultiSelect(bool on)
{
    if (on == m_multi)
        return;
    m_multi = on;
    // Ticks are dropped on entering and on leaving, so a cancelled selection does not come back.
    m_selected.clear();
    rebuild();
}

void ChatSelectPage::tapLeft()
{
    if (m_multi)
        setMultiSelect(false);
    else
        UI::closePopup(this);
}

void ChatSelectPage::confirmSelection()
{
    // Without a tick nothing is handed over, even when the call does not come from the button.
    if (m_multi && !m_selected.isEmpty() && m_onSelected)
        m_onSelected(selection());
}

void ChatSelectPage::updateBar()
{
    m_leftText->setText(lg(m_multi ? QStringLiteral("Cancel") : QStringLiteral("Close")));
    m_rightStack->setCurrentIndex(m_multi ? 1 : 0);
    PickerFrame::showDoneCount(m_done, m_selected.size());
}
