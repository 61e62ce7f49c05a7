// The rows of a search list: captions, results, the "More ..." links and the load-more footer.
// Appending a page inserts rows, so the list keeps its place.
#pragma once

#include <QAbstractListModel>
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

class SearchResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { KindRole = Qt::UserRole + 1 };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setRows(QList<SearchRow> rows);
    // Inserts before the footer, when there is one.
    void appendRows(QList<SearchRow> rows);
    // Shows, changes or (for an empty text) removes the footer row.
    void setFooter(const QString &text);
    QString footerText() const;

    const SearchRow &rowAt(int row) const { return m_rows.at(row); }
    const QList<SearchRow> &rows() const { return m_rows; }
    // The rows of kind item, in order.
    QList<SearchRow> items() const;

private:
    bool hasFooter() const;
    QList<SearchRow> m_rows;
};
