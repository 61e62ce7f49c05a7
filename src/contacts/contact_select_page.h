// The contact picker: contacts and one-to-one chat peers, searched and ticked, handed to the
// caller on "Done". It only selects: the caller closes it and acts on the result.
#pragma once

#include "shell/components/picker_search_row.h"
#include <QList>
#include <QPointer>
#include <QSet>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class QListView;
class QStandardItemModel;
class QStackedWidget;
class QuilSearchBox;
class SmallButton;

class ContactSelectPage : public QWidget {
    Q_OBJECT
public:
    using OnSelected = std::function<void(const QVariantList &contacts)>;

    // `headerCell` (may be null) becomes the list's first row; the page takes it.
    ContactSelectPage(OnSelected onSelected, QWidget *headerCell, QWidget *parent = nullptr);

    const QVariantList &candidates() const { return m_candidates; }
    // The ticked candidates in the order ticked.
    QVariantList selection() const;
    bool isSearchMode() const { return m_searchRow->isSearchMode(); }
    SmallButton *doneButton() const { return m_done; }
    QWidget *cancelButton() const { return m_cancel; }
    QWidget *searchPlaceholder() const { return m_searchRow->placeholder(); }
    QuilSearchBox *searchBox() const { return m_searchRow->searchBox(); }
    QListView *list() const { return m_list; }

    // A tap on the row of the k-th candidate (from 1; row 0 is the header cell).
    void tapRow(int row);
    // The users already in the group the picker invites to: their rows show a greyed tick and
    // take no tap, and leave the selection.
    void markMembers(const QSet<QString> &userIds);
    bool isMemberRow(int row) const;
    void enterSearchMode();
    // What "Done" hands over: the selection, each user id once, first tick first.
    static QVariantList distinctById(const QVariantList &contacts);

signals:
    // The candidates of a load were applied (tests wait for it).
    void candidatesLoaded();

private:
    class Delegate;
    QCoro::Task<> load(QString keyword);
    void rebuild();
    void updateDone();
    bool isMember(int candidate) const;

    OnSelected m_onSelected;
    QPointer<QWidget> m_header;
    QVariantList m_candidates;
    QList<int> m_selected; // candidate positions, in tick order
    QSet<QString> m_memberIds;
    quint64 m_sequence = 0;
    QWidget *m_cancel = nullptr;
    SmallButton *m_done = nullptr;
    PickerSearchRow *m_searchRow = nullptr;
    QListView *m_list = nullptr;
    QStandardItemModel *m_model = nullptr;
};
