/*
 * Applies new lists, appended pages and footer changes to the rows by key, so that a view sees
 * insertions, removals and changes in place of a reset. keyOf() decides which old and new row are
 * the same one and sameLook() whether that row needs repainting. A footer must be the last row, as
 * hasFooter() looks nowhere else and appendRows() and setFooter() rely on it.
 */
#include "contacts/search_result_model.h"

namespace {

// The footer is one row whatever it says.
QString keyOf(const SearchRow &r)
{
    if (r.kind == SearchRow::Kind::footer)
        return QStringLiteral("footer");
    return QString::number(int(r.kind)) + QLatin1Char('\n') + r.title + QLatin1Char('\n')
        + r.subtitle;
}

// The tap is not compared: the new row's is taken either way.
bool sameLook(const SearchRow &a, const SearchRow &b)
{
    // The subtitle is left out because rows with equal keys already share it; the title counts for
    // the footer, whose key says nothing of it.
    return a.title == b.title && a.keyword == b.keyword && a.highlightTitle == b.highlightTitle
        && a.highlightSubtitle == b.highlightSubtitle && a.accentTitle == b.accentTitle
        && a.arrow == b.arrow && a.hover == b.hover && a.avatar == b.avatar;
}

} // namespace

QVariant SearchResultModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SearchRow &r = m_rows.at(index.row());
    if (role == KindRole)
        return int(r.kind);
    if (role == Qt::DisplayRole)
        return r.title;
    return {};
}

void SearchResultModel::setRows(QList<SearchRow> rows)
{
    applyRows(std::move(rows), keyOf, sameLook);
}

bool SearchResultModel::hasFooter() const
{
    return !m_rows.isEmpty() && m_rows.last().kind == SearchRow::Kind::footer;
}

void SearchResultModel::appendRows(QList<SearchRow> rows)
{
    if (rows.isEmpty())
        return;
    // With 21 rows of which the last is the footer, the page goes in at 20; without a footer it
    // goes in at 21.
    insertKeyed(int(m_rows.size()) - (hasFooter() ? 1 : 0), std::move(rows), keyOf);
}

void SearchResultModel::setFooter(const QString &text)
{
    if (text.isEmpty()) {
        if (hasFooter()) {
            const int last = int(m_rows.size()) - 1;
            removeKeyed(last, last);
        }
        return;
    }
    if (hasFooter()) {
        // The key of a footer does not depend on its text, so the title can be changed in place.
        m_rows.last().title = text;
        const QModelIndex i = index(int(m_rows.size()) - 1);
        emit dataChanged(i, i);
        return;
    }
    SearchRow footer;
    footer.kind = SearchRow::Kind::footer;
    footer.title = text;
    footer.hover = false;
    insertKeyed(int(m_rows.size()), { std::move(footer) }, keyOf);
}

QString SearchResultModel::footerText() const
{
    return hasFooter() ? m_rows.last().title : QString();
}

QList<SearchRow> SearchResultModel::items() const
{
    QList<SearchRow> out;
    for (const SearchRow &r : m_rows) {
        if (r.kind == SearchRow::Kind::item)
            out.append(r);
    }
    return out;
}
