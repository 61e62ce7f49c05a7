// The list view of one open chat: rows painted by MessageDelegate, laid out per pixel, with the
// newest message at the bottom. It keeps the viewport still when an older page arrives above,
// asks for the next older page near the top, once per request, sends the read receipts of the
// received rows that are visible after layout, and routes the mouse to the row's parts.
#pragma once

#include "chat/message_list/bubble_content.h"
#include "chat/message_list/row_state_store.h"

#include "chat/message_list/list_select_state.h"

#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <functional>
#include <optional>

class ChatMessageModel;

class MessageDelegate;
struct RowLayout;

class ChatMessageView : public QListView, public BubbleHost {
    Q_OBJECT
public:
    static constexpr int kOlderPageThreshold = 50;
    static constexpr int kAnimationTickMs = 60;

    explicit ChatMessageView(ChatMessageModel *model, QWidget *parent = nullptr);
    ~ChatMessageView() override;

    ChatMessageModel *messageModel() const { return m_model; }
    MessageDelegate *messageDelegate() const { return m_delegate; }
    RowStateStore &rowState() { return m_state; }

    void setSelectState(ListSelectState *select);
    ListSelectState *selectState() const { return m_select; }
    // The chat's info (names in groups, the avatar tap rule).
    void setChatInfo(std::function<QVariantMap()> info) { m_chatInfo = std::move(info); }
    QVariantMap chatInfo() const { return m_chatInfo ? m_chatInfo() : QVariantMap(); }

    // Distance from the newest end (the scroll bar's maximum).
    int offsetFromNewest() const;
    void scrollToNewest();
    // The row at a viewport point and its layout.
    QModelIndex rowAt(const QPoint &viewportPos) const;
    // Rows whose receipts were asked for (each once).
    const QSet<QString> &receiptsAsked() const { return m_receiptsAsked; }
    // Sends the receipts of the visible rows now (the coalesced timer calls it).
    void sendVisibleReceipts();
    // Whether the window counts as visible for receipts (tests replace it).
    std::function<bool()> windowShown;
    // Whether an older page is being loaded: the list asks for none meanwhile (the list that
    // loads sets it).
    std::function<bool()> olderPageInFlight;
    // Sends one receipt (ImMessageAction::sendReadMsg unless replaced).
    std::function<void(const QVariantMap &)> sendReceipt;

    // BubbleHost
    void updateRow(const QString &uuid) override;
    void relayoutRow(const QString &uuid) override;
    void animateRow(const QString &uuid) override;
    QWidget *hostWidget() override { return viewport(); }

    void doItemsLayout() override;

signals:
    // The user scrolled up to near the oldest loaded message: load the next older page.
    void olderPageWanted();
    // A tap on a received row's avatar that opens the profile.
    void avatarOpened(const QVariantMap &sender);

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    // Messages are not found by typing their first letters.
    void keyboardSearch(const QString &) override { }
    void wheelEvent(QWheelEvent *e) override;
    void showEvent(QShowEvent *e) override;
    bool viewportEvent(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    // The list stands still relative to its newest end whenever its height changes (an older
    // page above, a row growing, a resize); only rows added at the newest end keep the value, so
    // the rows on screen stay and the chat logic decides whether to follow them.
    void keepValueOnce();
    void onRangeChanged();
    void scheduleReceipts();
    void onScrolled(int value);
    void askOlderPageAtTop();
    // Page Up, Page Down, Home and End move the list; whether the key was one of them.
    bool scrollByKey(QKeyEvent *e);
    void tapAvatar(const QVariantMap &message);
    void listenToSender(const QVariantMap &message);
    // Each received row loads its sender from the store once.
    void loadSenders(int first, int last);
    QPoint contentPos(
        const QModelIndex &index, const RowLayout &l, const QPoint &viewportPos) const;

    ChatMessageModel *m_model;
    MessageDelegate *m_delegate;
    RowStateStore m_state;
    QPointer<ListSelectState> m_select;
    std::function<QVariantMap()> m_chatInfo;

    int m_fromNewest = 0;
    int m_lastMax = 0;
    std::optional<int> m_keepValue;

    int m_lastValue = 0;

    QTimer m_receipts;
    QSet<QString> m_receiptsAsked;

    QTimer m_animation;
    QElapsedTimer m_clock;
    QSet<QString> m_animating;

    // The row whose content took the press, for its moves and release.
    QPersistentModelIndex m_pressed;
    enum class Part { none, tick, avatar, status, content, link };
    Part m_pressPart = Part::none;
    bool m_settingValue = false;
    QPointer<QWidget> m_watchedWindow;
    QSet<QString> m_senderKeys;
};
