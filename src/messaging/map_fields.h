// Several named fields of a map read in one walk over it. The names are given in the map's own
// order (sorted), so each step compares one key with one name, instead of a tree search per field.
#pragma once

#include <QLatin1StringView>
#include <QVariant>
#include <QVariantMap>

#include <algorithm>
#include <array>
#include <string_view>

template<size_t N> class MapFields {
public:
    using Names = std::array<std::string_view, N>;

    static constexpr bool inMapOrder(const Names &names)
    {
        return std::is_sorted(names.begin(), names.end())
            && std::adjacent_find(names.begin(), names.end()) == names.end();
    }

    MapFields(const QVariantMap &map, const Names &names)
    {
        auto it = map.cbegin();
        const auto end = map.cend();
        size_t f = 0;
        while (it != end && f < N) {
            const int c
                = it.key().compare(QLatin1StringView(names[f].data(), qsizetype(names[f].size())));
            if (c < 0) {
                ++it;
            } else if (c > 0) {
                ++f;
            } else {
                m_values[f++] = &it.value();
                ++it;
            }
        }
    }

    // The field's value; an invalid QVariant when the map has none, as QMap::value gives.
    QVariant value(size_t field) const { return m_values[field] ? *m_values[field] : QVariant(); }

private:
    std::array<const QVariant *, N> m_values {};
};

// The same for a map being changed: each field read and set in place, or added.
template<size_t N> class MapFieldsEdit {
public:
    using Names = typename MapFields<N>::Names;

    MapFieldsEdit(QVariantMap &map, const Names &names)
        : m_map(map)
        , m_names(names)
    {
        // begin() unshares the map first, so the places taken here outlive later insertions.
        auto it = map.begin();
        const auto end = map.end();
        size_t f = 0;
        while (it != end && f < N) {
            const int c = it.key().compare(name(f));
            if (c < 0) {
                ++it;
            } else if (c > 0) {
                ++f;
            } else {
                m_values[f++] = &it.value();
                ++it;
            }
        }
    }

    QVariant value(size_t field) const { return m_values[field] ? *m_values[field] : QVariant(); }
    void set(size_t field, QVariant value)
    {
        if (m_values[field]) {
            *m_values[field] = std::move(value);
            return;
        }
        m_values[field] = &m_map.insert(QString(name(field)), std::move(value)).value();
    }

private:
    QLatin1StringView name(size_t field) const
    {
        return QLatin1StringView(m_names[field].data(), qsizetype(m_names[field].size()));
    }

    QVariantMap &m_map;
    const Names &m_names;
    std::array<QVariant *, N> m_values {};
};
