#include "foundation/lg.h"

#include "foundation/app_notifier.h"
#include "foundation/l10n_catalog.h"

#include <optional>
#include <utility>

namespace {
std::optional<QLocale> g_systemOverride;

QString languageCode(const QLocale &locale)
{
    return QLocale::languageToCode(locale.language());
}

QString catalogNameForLocale(const QLocale &locale)
{
    return languageCode(locale) == QLatin1String("zh") ? QStringLiteral("zh_CN")
                                                       : QStringLiteral("en_US");
}
} // namespace

QString lg(const QString &key, const LgArgs &args)
{
    QString text = MessageCatalogService::lookup(key);
    for (const auto &[name, value] : args) {
        // Literal replacement, one argument after another on the growing result.
        text.replace(QLatin1Char('%') + name + QLatin1Char('%'),
            value.isNull() ? QStringLiteral("null") : value.toString());
    }
    return text;
}

QLocale systemPreferredLocale()
{
    if (g_systemOverride)
        return *g_systemOverride;
    const QLocale system = QLocale::system();
    // uiLanguages() builds its list afresh at every call, and every outgoing socket frame asks:
    // the answer is kept while the system locale stays the same.
    thread_local std::optional<std::pair<QLocale, QLocale>> cached;
    if (cached && cached->first == system)
        return cached->second;
    const QStringList preferred = system.uiLanguages();
    const QLocale result = preferred.isEmpty() ? system : QLocale(preferred.first());
    cached.emplace(system, result);
    return result;
}

void overrideSystemLocaleForTesting(const std::optional<QLocale> &locale)
{
    g_systemOverride = locale;
}

QLocale resolveAppMaterialLocale(const std::optional<QLocale> &appLocale, const QLocale &system)
{
    // Only the language decides; a Chinese of any region shows the zh_CN texts.
    if (languageCode(appLocale.value_or(system)) == QLatin1String("zh"))
        return QLocale(QLocale::Chinese, QLocale::China);
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

QLocale resolveAppMaterialLocale(const std::optional<QLocale> &appLocale)
{
    // The system is asked only when the app follows it.
    return appLocale ? resolveAppMaterialLocale(appLocale, *appLocale)
                     : resolveAppMaterialLocale(std::nullopt, systemPreferredLocale());
}

void syncIntlLocaleFromGlobal()
{
    const QString name = catalogNameForLocale(resolveAppMaterialLocale(AppNotifier::locale()));
    MessagesAll::initializeMessages(name);
    MessageCatalogService::setCurrentName(name);
}
