// The paged history of one open chat: the list view over the chat's loaded messages, its first
// load, the older pages loaded near the top, the footer's state, the ticks of select mode and
// the delete step of select mode.
#pragma once

#include "chat/message_list/list_select_state.h"

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

class ChatHistoryViewport;
class ChatMessageModel;
class ChatMessageRows;
class ChatMessageScroll;
class ChatMessageView;

class MessageList : public QWidget {
    Q_OBJECT
public:
    // `chat`: the page's chat info (its uuid is the chat key, opened with ChatLogic::init).
    MessageList(const QVariantMap &chat, ChatMessageScroll *scroll, ListSelectState *select,
        QWidget *parent = nullptr);
    ~MessageList() override;

    ChatMessageView *view() const { return m_view; }
    ChatMessageModel *model() const { return m_model; }
    QString chatKey() const { return m_chatKey; }
    qint64 messageCount() const { return m_count; }
    bool isLoading() const { return m_loading; }
    bool isFirstLoad() const { return m_firstLoad; }
    // More history exists: more stored messages than shown, or the service's not synced yet.
    bool hasMore() const;

    // Loads the next older page unless one is loading or there is none; the view asks for it.
    QCoro::Task<> loadOlderHistory();
    // Refreshes the stored message count.
    QCoro::Task<> queryCount();

signals:
    // The first load ended (either way).
    void firstLoadEnded();
    void olderPageLoaded();

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    QCoro::Task<> loadInitialHistory();
    void updateFooter();
    void onSelectChanged();

    QVariantMap m_chat;
    QString m_chatKey;
    QPointer<ChatMessageRows> m_rows;
    ChatMessageModel *m_model = nullptr;
    ChatMessageView *m_view = nullptr;
    ChatHistoryViewport *m_spinner = nullptr;
    QPointer<ChatMessageScroll> m_scroll;
    QPointer<ListSelectState> m_select;
    qint64 m_count = 0;
    bool m_loading = true;
    bool m_firstLoad = true;
    // Rows changed while the first load counted: it counts again.
    bool m_countStale = false;
};
