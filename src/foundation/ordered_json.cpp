/*
 * Answers questions about JSON text by parsing it into an order-keeping tree, walking a path to
 * one node and writing the result back as text. Each call parses afresh and keeps nothing.
 */
#include "foundation/ordered_json.h"

#include <nlohmann/json.hpp>

namespace {

using ojson = nlohmann::ordered_json;

ojson parse(const QByteArray &text)
{
    // No exceptions: a text that is not JSON reads as "discarded".
    return ojson::parse(text.constBegin(), text.constEnd(), nullptr, false);
}

QByteArray write(const ojson &j)
{
    // An indent of -1 writes one line; bytes that are not valid UTF-8 become the replacement
    // character, where the default handler would throw.
    return QByteArray::fromStdString(j.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

ojson *find(ojson &root, const OrderedJson::Path &path)
{
    // An empty path ends here, at the root itself.
    ojson *at = &root;
    for (const QVariant &step : path) {
        // The step's type decides how it is read, so the text "0" never indexes an array. In
        // {"a":[5,7]} the path "a", 1 leads to 7.
        if (step.typeId() == QMetaType::QString) {
            if (!at->is_object())
                return nullptr;
            const auto it = at->find(step.toString().toStdString());
            if (it == at->end())
                return nullptr;
            at = &*it;
        } else {
            bool ok = false;
            const qlonglong index = step.toLongLong(&ok);
            if (!ok || !at->is_array() || index < 0 || std::size_t(index) >= at->size())
                return nullptr;
            at = &(*at)[std::size_t(index)];
        }
    }
    return at;
}

} // namespace

QByteArray OrderedJson::member(const QByteArray &json, const Path &path)
{
    ojson root = parse(json);
    if (root.is_discarded())
        return {};
    const ojson *at = find(root, path);
    return at ? write(*at) : QByteArray();
}

QStringList OrderedJson::keys(const QByteArray &json, const Path &path)
{
    ojson root = parse(json);
    if (root.is_discarded())
        return {};
    const ojson *at = find(root, path);
    QStringList out;
    if (!at || !at->is_object())
        return out;
    for (auto it = at->begin(); it != at->end(); ++it)
        out.append(QString::fromStdString(it.key()));
    return out;
}

QByteArray OrderedJson::replaced(const QByteArray &json, const Path &path, const QByteArray &value)
{
    ojson root = parse(json);
    ojson replacement = parse(value);
    if (root.is_discarded() || replacement.is_discarded())
        return json;
    // The pointer leads into root, so assigning through it changes the tree that is written below.
    ojson *at = find(root, path);
    if (!at)
        return json;
    *at = std::move(replacement);
    return write(root);
}
