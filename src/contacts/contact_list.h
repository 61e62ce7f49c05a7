// The friends of Global::contactList by initial: the list with its two top rows and footer, the
// floating header of the topmost section and the letter index at the right edge.
#pragma once

#include "contacts/contact_grouping.h"

#include <QStringList>
#include <QWidget>

class ContactListDelegate;
class ContactListModel;
class IndexBar;
class QListView;

class ContactList : public QWidget {
    Q_OBJECT
public:
    explicit ContactList(QWidget *parent = nullptr);

    QListView *view() const { return m_view; }
    ContactListModel *model() const { return m_model; }
    IndexBar *indexBar() const { return m_indexBar; }
    QWidget *floatingHeader() const;
    // The floating header's letter; "" while it is hidden.
    QString floatingLetter() const;
    const QStringList &indexLetters() const { return m_indexLetters; }
    // 0 the top rows, k the k-th section, as the index bar and floating header see it.
    int currentIndex() const { return m_current; }

    // Jumps to a section by its letter, or to the top for "-1".
    void moveTo(const QString &letter);
    // What a tap on a row opens.
    void openRow(int row);

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    class FloatingHeader;
    void regroup();
    void followScroll();
    void rebuild();
    void place();

    ContactListModel *m_model;
    ContactListDelegate *m_delegate;
    QListView *m_view;
    FloatingHeader *m_floating;
    IndexBar *m_indexBar;
    QStringList m_indexLetters;
    int m_current = 0;
    bool m_waitingForPinyin = false;
};
