// The conversation screen of one chat ("/pages/chat"): the header (the chat's avatar, title and
// members or bio, or "Connecting"; in select mode the "Cancel" bar), the banner offering to add a
// peer who is no contact, the paged message list, and at the bottom the composer or, in select
// mode, the select bar. The chat's state lives in ChatLogic, which the page joins when it starts
// and leaves when it ends.
#pragma once

#include "messaging/im_message_action.h"

#include "chat/message_list/chat_message_scroll.h"
#include "chat/message_list/list_select_state.h"
#include "chat/message_list/message_list.h"

#include <QPointer>
#include <QTimer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

#include <qcorotask.h>

class QLabel;
class QVBoxLayout;
class MessageSenderController;
class QuilNavigationBar;

class ChatPage : public QWidget {
    Q_OBJECT
public:
    // `params`: the route's parameters, each name with the list of its values.
    explicit ChatPage(const QVariantMap &params, QWidget *parent = nullptr);
    ~ChatPage() override;

    // Hooks filled by the wiring; unset, the part they serve does nothing.
    struct Hooks {
        // The select state the page and its list share; unset, the chat screens' process-wide
        // one.
        std::function<ListSelectState *(QObject *owner)> makeSelectState;
        // Adds a friend; the callback runs only on success.
        std::function<QCoro::Task<>(QVariantMap user, std::function<void()> onAdded)> addFriend;
        // Stops voice playback (leaving the page).
        std::function<void()> stopVoice;
    };
    static Hooks &hooks();

    QString pageKey() const { return m_pageKey; }
    // The parameters as the route gave them.
    QVariantMap routeParams() const { return m_params; }
    QVariantMap chatInfo() const { return m_info; }
    MessageList *messageList() const { return m_list; }
    ListSelectState *selectState() const { return m_select; }
    ChatMessageScroll *scroll() const { return m_scroll; }
    bool isSelectMode() const { return m_selectMode; }
    bool showsBanner() const;
    QString titleText() const;
    QString subtitleText() const;
    QWidget *composer() const { return m_composer; }
    MessageSenderController *composerController() const { return m_composerController; }

    // The composer's send callback: sends through the messaging engine with the chat's info,
    // then asks for the newest messages and scrolls to them.
    QCoro::Task<> send(QVariantMap message, ImMessageAction::CustomerSend customerSend = {});
    static QCoro::Task<> sendToChat(
        QVariantMap chat, QVariantMap message, ImMessageAction::CustomerSend customerSend);
    // The minute tick's check: repaints the list at second 1 (its separators follow the clock).
    void tick(const QTime &now);
    // The banner's "Confirm".
    void addToContact();

private:
    void rebuild();
    void closeComposerPopups();
    void rebuildHeader();
    void readBackBadge();
    QWidget *createTitle();
    QWidget *createAddContactAlert();

    QString m_pageKey;
    QVariantMap m_params;
    QVariantMap m_info;
    bool m_registered = false;
    bool m_selectMode = false;
    int m_backBadge = 0;
    QTimer m_tick;
    QPointer<ChatMessageScroll> m_scroll;
    QPointer<ListSelectState> m_select;
    QVBoxLayout *m_column = nullptr;
    QPointer<QuilNavigationBar> m_header;
    QPointer<QWidget> m_banner;
    QPointer<QWidget> m_body;
    QPointer<MessageList> m_list;
    QPointer<QWidget> m_composer;
    MessageSenderController *m_composerController = nullptr;
    std::shared_ptr<QVariantMap> m_sharedInfo = std::make_shared<QVariantMap>();
    QPointer<QWidget> m_selectBar;
    QMetaObject::Connection m_infoConn;
};
