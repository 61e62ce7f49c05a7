// The signed-in user's groups, searched on the service as the user types and loaded 40 at a
// time; a tap opens the group's chat.
#pragma once

#include "contacts/group/group_list_page.h"

class FullListView;
class GroupRowModel;

class GroupChatsPage : public GroupListPage {
    Q_OBJECT
public:
    explicit GroupChatsPage(QWidget *parent = nullptr);

    const QVariantList &groups() const { return m_items; }
    // The rows: one a group, tapped to open its chat.
    FullListView *view() const { return m_view; }
    GroupRowModel *model() const { return m_model; }

private:
    void refresh() override;

    GroupRowModel *m_model = nullptr;
    FullListView *m_view = nullptr;
};
