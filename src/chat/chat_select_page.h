// The chat picker of forwarding, in its plain form: the chats and contacts, one tap or several
// ticks, handed to a callback. The picker stays open after calling it.
#pragma once

#include <QVariantList>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class QListWidget;
class QPushButton;

class ChatSelectPage : public QWidget {
    Q_OBJECT
public:
    using OnSelected = std::function<void(const QVariantList &chats)>;

    explicit ChatSelectPage(OnSelected onSelected, QWidget *parent = nullptr);

    // The entries shown (uuid, user_id, group_id, avatar, title), once each by chat key.
    const QVariantList &entries() const { return m_entries; }
    bool isMultiSelect() const { return m_multi; }

    // What the controls do, for the keyboard, the buttons and tests.
    void chooseRow(int row);
    void setMultiSelect(bool on);
    void confirmSelection();

private:
    QCoro::Task<> load();
    void rebuild();
    void updateButtons();

    OnSelected m_onSelected;
    QVariantList m_entries;
    QListWidget *m_list = nullptr;
    QPushButton *m_left = nullptr;
    QPushButton *m_right = nullptr;
    bool m_multi = false;
};
