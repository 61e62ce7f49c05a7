// Several named fields of a map read in one walk over it. The names are given in the map's own
// order (sorted), so each step compares one key with one name, instead of a tree search per field.
#pragma once

#include <QLatin1StringView>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <string_view>

namespace MapFieldWalk {
template<size_t N> using Names = std::array<std::string_view, N>;

inline QLatin1StringView latin1(std::string_view name)
{
    return QLatin1StringView(name.data(), qsizetype(name.size()));
}

// Puts the place of each named field into `places`, leaving absent ones null.
template<size_t N, typename Iterator, typename Place>
void walk(Iterator it, Iterator end, const Names<N> &names, std::array<Place *, N> &places)
{
    size_t f = 0;
    while (it != end && f < N) {
        const int c = it.key().compare(latin1(names[f]));
        if (c < 0) {
            ++it;
        } else if (c > 0) {
            ++f;
        } else {
            places[f++] = &it.value();
            ++it;
        }
    }
}
} // namespace MapFieldWalk

template<size_t N> class MapFields {
public:
    using Names = MapFieldWalk::Names<N>;

    static constexpr bool inMapOrder(const Names &names)
    {
        return std::is_sorted(names.begin(), names.end())
            && std::adjacent_find(names.begin(), names.end()) == names.end();
    }

    MapFields(const QVariantMap &map, const Names &names)
    {
        MapFieldWalk::walk(map.cbegin(), map.cend(), names, m_values);
    }

    // The field's value; an invalid QVariant when the map has none, as QMap::value gives.
    QVariant value(size_t field) const { return m_values[field] ? *m_values[field] : QVariant(); }

private:
    std::array<const QVariant *, N> m_values {};
};

// The same for a map being changed: each field read and set in place, or added.
template<size_t N> class MapFieldsEdit {
public:
    using Names = MapFieldWalk::Names<N>;

    MapFieldsEdit(QVariantMap &map, const Names &names)
        : m_map(map)
        , m_names(names)
    {
        // begin() unshares the map first, so the places taken here outlive later insertions.
        auto begin = map.begin();
        MapFieldWalk::walk(begin, map.end(), names, m_values);
    }

    QVariant value(size_t field) const { return m_values[field] ? *m_values[field] : QVariant(); }
    void set(size_t field, QVariant value)
    {
        if (m_values[field]) {
            *m_values[field] = std::move(value);
            return;
        }
        const QString name(MapFieldWalk::latin1(m_names[field]));
        m_values[field] = &m_map.insert(name, std::move(value)).value();
    }

private:
    QVariantMap &m_map;
    const Names &m_names;
    std::array<QVariant *, N> m_values {};
};
