#include "chat/chat_select_page.h"

#include "foundation/lg.h"
#include "foundation/ui.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/model/chat_model.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

ChatSelectPage::ChatSelectPage(OnSelected onSelected, QWidget *parent)
    : QWidget(parent)
    , m_onSelected(std::move(onSelected))
{
    auto *column = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    m_left = new QPushButton(this);
    m_left->setFlat(true);
    auto *title = new QLabel(lg(QStringLiteral("Select a chat")), this);
    title->setAlignment(Qt::AlignCenter);
    m_right = new QPushButton(this);
    m_right->setFlat(true);
    bar->addWidget(m_left);
    bar->addWidget(title, 1);
    bar->addWidget(m_right);
    column->addLayout(bar);
    m_list = new QListWidget(this);
    column->addWidget(m_list, 1);

    connect(m_left, &QPushButton::clicked, this, [this] {
        if (m_multi)
            setMultiSelect(false);
        else
            UI::closePopup(this);
    });
    connect(m_right, &QPushButton::clicked, this, [this] {
        if (m_multi)
            confirmSelection();
        else
            setMultiSelect(true);
    });
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { chooseRow(m_list->row(item)); });
    connect(m_list, &QListWidget::itemChanged, this, [this] { updateButtons(); });
    updateButtons();
    load();
}

QCoro::Task<> ChatSelectPage::load()
{
    QPointer<ChatSelectPage> self(this);
    DbRows rows;
    try {
        co_await ImDb::open();
        rows = co_await ImMessageAction::model().getChatList(QString());
    } catch (const std::exception &e) {
        qWarning("[chat] chats for the picker not read: %s", e.what());
    }
    if (!self)
        co_return;
    m_entries.clear();
    QSet<QString> keys;
    for (const DbRow &row : rows) {
        const QString key = ChatLogic::getUUID(row);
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
}

void ChatSelectPage::rebuild()
{
    const QSignalBlocker block(m_list);
    m_list->clear();
    for (const QVariant &e : std::as_const(m_entries)) {
        auto *item = new QListWidgetItem(e.toMap().value(QStringLiteral("title")).toString());
        if (m_multi) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
        m_list->addItem(item);
    }
    updateButtons();
}

void ChatSelectPage::chooseRow(int row)
{
    if (row < 0 || row >= m_entries.size())
        return;
    if (!m_multi) {
        m_onSelected({ m_entries.at(row) });
        return;
    }
    QListWidgetItem *item = m_list->item(row);
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void ChatSelectPage::setMultiSelect(bool on)
{
    m_multi = on;
    rebuild();
}

void ChatSelectPage::confirmSelection()
{
    QVariantList chosen;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked)
            chosen.append(m_entries.value(i));
    }
    if (!chosen.isEmpty())
        m_onSelected(chosen);
}

void ChatSelectPage::updateButtons()
{
    int ticked = 0;
    for (int i = 0; m_multi && i < m_list->count(); ++i)
        ticked += m_list->item(i)->checkState() == Qt::Checked ? 1 : 0;
    m_left->setText(lg(m_multi ? QStringLiteral("Cancel") : QStringLiteral("Close")));
    if (m_multi) {
        m_right->setText(ticked > 0
                ? lg(QStringLiteral("Done")) + QStringLiteral("(%1)").arg(ticked)
                : lg(QStringLiteral("Done")));
        m_right->setEnabled(ticked > 0);
    } else {
        m_right->setText(lg(QStringLiteral("Multiple")));
        m_right->setEnabled(true);
    }
}
