// The rows of a search list: captions, results, the "More ..." links and the load-more footer.
// A new list and an appended page are applied as row changes, so the list keeps its place.
#pragma once

#include "shell/components/keyed_list_model.h"

#include <QList>
#include <QVariantMap>
#include <functional>

struct SearchRow {
    enum class Kind { caption, item, more, footer };
    Kind kind = Kind::item;
    QString title;
    QString subtitle; // items only; none when empty
    QString keyword; // highlighted where the flags say
    bool highlightTitle = false;
    bool highlightSubtitle = false;
    bool accentTitle = false; // the title in bold blue accent
    bool arrow = false;
    bool hover = true;
    QVariantMap avatar; // the map the avatar is drawn from (items only)
    std::function<void()> onTap;
};

class SearchResultModel : public KeyedListModel<SearchRow> {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1 };

    using KeyedListModel::KeyedListModel;

    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Rows are known by their kind and texts: a row that stays keeps its place in the view, and
    // one whose look changed (the highlighted keyword, the avatar) is told as changed.
    void setRows(QList<SearchRow> rows);
    // Inserts before the footer, when there is one.
    void appendRows(QList<SearchRow> rows);
    // Shows, changes or (for an empty text) removes the footer row.
    void setFooter(const QString &text);
    QString footerText() const;

    const SearchRow &rowAt(int row) const { return m_rows.at(row); }
    // The rows of kind item, in order.
    QList<SearchRow> items() const;

private:
    bool hasFooter() const;
};
