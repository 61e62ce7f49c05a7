// The conversation list of the Message tab: a list view over ChatListModel painted by
// ChatItemDelegate, with the minute refresh of the row times, the scroll hold that keeps the
// engine's reloads back while the user scrolls, the row menu, the tap that opens a chat and the
// selected look of the chat open in the right pane. Without rows it shows the empty state.
#pragma once

#include <QDateTime>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QVariantList>

#include <chrono>

class ChatItemDelegate;
class ChatListModel;
class QMenu;

class ChatList : public QListView {
    Q_OBJECT
public:
    // How long the list must stand still before a scroll counts as ended (Qt tells no scroll
    // end); tests shorten it.
    static inline int scrollIdleMs = 150;
    // One step of the sending spinner.
    static inline int spinnerStepMs = 80;
    static constexpr qreal kEmptyImageSize = 600; // design units
    static constexpr qreal kEmptyTextGap = 20;

    explicit ChatList(QWidget *parent = nullptr);
    ~ChatList() override;

    // The rows to show, in this order (the engine's list; the view never sorts).
    void setChats(const QVariantList &chats);

    ChatListModel *chatModel() const { return m_model; }
    ChatItemDelegate *delegate() const { return m_delegate; }
    // Whether the row shows the selected look (its chat is open in a chat page).
    bool isRowSelected(int row) const;
    bool isShowingEmptyState() const;
    QTimer &minuteTimer() { return m_minuteTimer; }
    bool isInteracting() const { return m_interacting; }
    // The row menu last opened (tests look at it); null when none is open.
    QMenu *openMenu() const;

    // Time left from `now` until second 1 of the next minute.
    static std::chrono::milliseconds untilNextMinute(const QDateTime &now);

    // Opens the chat of a row by its route.
    void openRow(int row);
    // Opens the row menu of `row` at a global position.
    void showRowMenu(int row, const QPoint &globalPos);

signals:
    // The minute refresh ran (tests count it).
    void timesRefreshed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleMinuteRefresh();
    void onMinute();
    void onScrolled();
    void endInteraction();
    void updateSelection();

    ChatListModel *m_model = nullptr;
    ChatItemDelegate *m_delegate = nullptr;
    QTimer m_minuteTimer;
    QTimer m_scrollIdle;
    QTimer m_spinner;
    bool m_spinnerSeen = false;
    int m_spinnerPhase = 0;
    bool m_interacting = false;
    QSet<QString> m_openChats;
    QMetaObject::Connection m_pageListener;
    QPointer<QMenu> m_menu;
};
