// The chat picker of forwarding: chats and contacts (each chat once), searched by title, one tap
// or several ticks handed to a callback. The picker stays open after calling it.
#pragma once

#include "shell/components/picker_search_row.h"
#include <QList>
#include <QVariantList>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class MapRowModel;
class QLabel;
class QListView;
class QStackedWidget;
class QuilSearchBox;
class SmallButton;

class ChatSelectPage : public QWidget {
    Q_OBJECT
public:
    using OnSelected = std::function<void(const QVariantList &chats)>;

    explicit ChatSelectPage(OnSelected onSelected, QWidget *parent = nullptr);

    // The entries shown (uuid, user_id, group_id, avatar, title), once each by chat key.
    const QVariantList &entries() const { return m_entries; }
    // The ticked entries in the order ticked.
    QVariantList selection() const;
    bool isMultiSelect() const { return m_multi; }
    bool isSearchMode() const { return m_searchRow->isSearchMode(); }
    QLabel *leftText() const { return m_leftText; }
    SmallButton *doneButton() const { return m_done; }
    QuilSearchBox *searchBox() const { return m_searchRow->searchBox(); }
    // The rows, one an entry: a tap hands it over, or in multi-select ticks it.
    QListView *view() const { return m_view; }
    MapRowModel *model() const { return m_model; }

    // What the controls do, for the keyboard, the buttons and tests.
    void chooseRow(int row);
    void setMultiSelect(bool on);
    void confirmSelection();
    void tapLeft();
    void enterSearchMode();

signals:
    // A load's entries were applied (tests wait for it).
    void entriesLoaded();

private:
    QCoro::Task<> load(QString keyword);
    void rebuild();
    void updateBar();

    OnSelected m_onSelected;
    QVariantList m_entries;
    QList<int> m_selected; // entry positions, in tick order
    bool m_multi = false;
    quint64 m_sequence = 0;
    QLabel *m_leftText = nullptr;
    QLabel *m_multipleText = nullptr;
    SmallButton *m_done = nullptr;
    QStackedWidget *m_rightStack = nullptr;
    PickerSearchRow *m_searchRow = nullptr;
    MapRowModel *m_model = nullptr;
    QListView *m_view = nullptr;
};
