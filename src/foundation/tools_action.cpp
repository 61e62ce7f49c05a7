/*
 * Fills one published tool list from two sources, the service and a JSON copy in the preferences.
 * loadWorkScreen replaces the published list and then rewrites the copy; localWorkScreen fills the
 * list only while it is empty, so it cannot replace tools already loaded. In both, a failed check
 * throws before anything is published and ends as a console warning.
 */
#include "foundation/tools_action.h"

#include "foundation/api/app_tool_api.h"
#include "foundation/local_storage.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>

Notifier<QVariantList> &ToolsAction::workScreenTools()
{
    static auto *n = new Notifier<QVariantList>();
    return *n;
}

QCoro::Task<> ToolsAction::loadWorkScreen()
{
    try {
        const ResponseMap res = co_await AppToolApi::appToolsWorkScreen();
        // A 401 comes back as a map without data: the session ended, the list did not.
        if (res.isUnauthorized())
            throw std::runtime_error("not signed in");
        const QVariant data = res.data();
        QVariantList list;
        // Missing or null data counts as an empty list, which is published and cached; data of
        // another type throws and leaves the previous list in place.
        if (data.isValid() && !data.isNull()) {
            if (data.typeId() != QMetaType::QVariantList)
                throw std::runtime_error("data is not a list");
            list = data.toList();
        }
        workScreenTools().set(list);
        // An empty list is stored as "[]", not as empty text, so localWorkScreen can tell it from
        // a cache that was never written.
        LocalStorage::save(QString::fromLatin1(storageKey),
            QString::fromUtf8(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact)));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[tools_action] ToolsAction(loadWorkScreen):" << e.what();
    } catch (...) {
        qWarning().noquote() << "[tools_action] ToolsAction(loadWorkScreen): unknown error";
    }
}

QCoro::Task<> ToolsAction::localWorkScreen()
{
    try {
        const QString text = LocalStorage::getString(QString::fromLatin1(storageKey));
        if (text.isEmpty())
            throw std::runtime_error("no cached list");
        QJsonParseError err {};
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            throw std::runtime_error("the cached list is not a JSON list");
        const QVariantList cached = doc.array().toVariantList();
        // An empty cached list is not published, since it would change nothing.
        if (workScreenTools().value().isEmpty() && !cached.isEmpty())
            workScreenTools().set(cached);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[tools_action] ToolsAction(localWorkScreen):" << e.what();
    } catch (...) {
        qWarning().noquote() << "[tools_action] ToolsAction(localWorkScreen): unknown error";
    }
    // The body awaits nothing, so this co_return is what makes it a coroutine; the work is
    // finished by the time the call returns its task.
    co_return;
}
