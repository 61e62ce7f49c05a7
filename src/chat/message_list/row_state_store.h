// Per-row state of one message view that must outlive a repaint (text layouts and their link
// elements, a voice row's position, a thumbnail attempt), keyed by the message uuid. Each
// content kind keeps its own struct; a row's entries go when the row leaves the view.
#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <typeindex>
#include <unordered_map>

class RowStateStore {
public:
    // The row's state of kind T, made on first use.
    template <class T>
    T &of(const QString &uuid)
    {
        auto &slot = m_rows[uuid][std::type_index(typeid(T))];
        if (!slot)
            slot = std::make_shared<T>();
        return *static_cast<T *>(slot.get());
    }
    // The row's state of kind T, or null when none was made.
    template <class T>
    T *find(const QString &uuid) const
    {
        auto row = m_rows.constFind(uuid);
        if (row == m_rows.cend())
            return nullptr;
        auto it = row->find(std::type_index(typeid(T)));
        return it == row->end() ? nullptr : static_cast<T *>(it->second.get());
    }
    void forget(const QString &uuid) { m_rows.remove(uuid); }
    void clear() { m_rows.clear(); }
    int rowCount() const { return int(m_rows.size()); }

private:
    QHash<QString, std::unordered_map<std::type_index, std::shared_ptr<void>>> m_rows;
};
