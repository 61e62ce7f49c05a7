// The Message tab ("index"): on the desktop only the conversation list of Global::chatList (the
// product name, connection state, search and add actions are in the desktop header).
#pragma once

#include <QWidget>

class ChatList;

class IndexPage : public QWidget {
    Q_OBJECT
public:
    explicit IndexPage(QWidget *parent = nullptr);

    ChatList *chatList() const { return m_list; }

private:
    ChatList *m_list = nullptr;
};
