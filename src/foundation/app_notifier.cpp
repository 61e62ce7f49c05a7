/*
 * Keeps the language choice, the theme name and the page callbacks in file-level globals and
 * announces language changes. setLocaleValue() carries out a whole change: global, storage,
 * message catalog, changed() signal, then page callbacks. setLocaleSilently() and setThemeName()
 * write their global and announce nothing.
 */
#include "foundation/app_notifier.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"

#include <QDebug>

#include <QList>
#include <QPair>

namespace {
std::optional<QLocale> g_locale;
QString g_themeName = QStringLiteral("white");
QList<QPair<int, AppNotifier::PageListener>> g_pageListeners;
int g_nextListenerId = 1;
} // namespace

AppNotifier &AppNotifier::instance()
{
    // Never deleted, so connections to it stay usable until the process ends.
    static AppNotifier *n = new AppNotifier;
    return *n;
}

std::optional<QLocale> AppNotifier::locale()
{
    return g_locale;
}
void AppNotifier::setLocaleSilently(std::optional<QLocale> locale)
{
    g_locale = std::move(locale);
}
QString AppNotifier::themeName()
{
    return g_themeName;
}
void AppNotifier::setThemeName(const QString &name)
{
    g_themeName = name;
}
const AppTheme &AppNotifier::theme()
{
    return AppTheme::current();
}

void AppNotifier::setLocaleValue(const QString &value)
{
    // The empty text clears the locale but is still stored, replacing an earlier choice.
    if (value.isEmpty())
        g_locale.reset();
    else
        g_locale = QLocale(value);
    try {
        LocalStorage::save(QStringLiteral("locale"), value);
    } catch (const std::exception &e) {
        // The choice still applies for this run.
        qWarning() << "[app_notifier] locale not stored:" << e.what();
    }
    // Switch the catalog before anyone rebuilds, so listeners already read the new texts.
    syncIntlLocaleFromGlobal();
    emit changed();
    notifyPageListeners();
}

void AppNotifier::follow(QObject *owner, std::function<void()> apply)
{
    // Must run before the connect, whose std::move empties `apply`. With `owner` as context, the
    // connection ends when it is destroyed.
    apply();
    connect(&instance(), &AppNotifier::changed, owner, std::move(apply));
}

int AppNotifier::addPageListener(PageListener cb)
{
    const int id = g_nextListenerId++;
    g_pageListeners.append({ id, std::move(cb) });
    return id;
}

void AppNotifier::removePageListener(int id)
{
    for (qsizetype i = 0; i < g_pageListeners.size(); ++i) {
        if (g_pageListeners[i].first == id) {
            g_pageListeners.removeAt(i);
            return;
        }
    }
}

void AppNotifier::notifyPageListeners()
{
    // The copy lets a callback add or remove listeners without upsetting the loop; one removed
    // midway still runs this time.
    const auto listeners = g_pageListeners; // walked as it stands
    for (const auto &l : listeners)
        l.second();
}
