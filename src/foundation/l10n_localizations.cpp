/*
 * Turns a locale into a catalog name, makes that catalog current and offers fixed texts through
 * getters. The texts object holds no data: each getter calls lg() with its English key, so the
 * answer follows the catalog current at that moment. Objects from load() and lang() are therefore
 * interchangeable, but a string already fetched keeps its old language.
 */
#include "foundation/l10n_localizations.h"

#include "foundation/l10n_catalog.h"
#include "foundation/lg.h"

QuilLocalizations QuilLocalizations::load(const QLocale &locale)
{
    const QString language = QLocale::languageToCode(locale.language());
    // Without a territory the name is the bare language, "en" rather than "en_"; with one, Chinese
    // in China gives "zh_CN".
    const QString territory = locale.territory() == QLocale::AnyTerritory
        ? QString()
        : QLocale::territoryToCode(locale.territory());
    const QString name = MessageCatalogService::canonicalizedName(
        territory.isEmpty() ? language : language + QLatin1Char('_') + territory);
    // Registering comes before naming, so the first switch to a catalog finds it at once. For
    // "fr_FR" nothing is registered, the active catalog becomes null and the getters return their
    // English keys.
    MessagesAll::initializeMessages(name);
    MessageCatalogService::setCurrentName(name); // also when there is no catalog for it
    return {};
}

QString QuilLocalizations::corvalin() const
{
    return lg(QStringLiteral("Corvalin"));
}
QString QuilLocalizations::online() const
{
    return lg(QStringLiteral("Online"));
}
QString QuilLocalizations::logout() const
{
    return lg(QStringLiteral("Logout"));
}
QString QuilLocalizations::pleaseLogin() const
{
    return lg(QStringLiteral("Please login"));
}
QString QuilLocalizations::account() const
{
    return lg(QStringLiteral("Account"));
}
QString QuilLocalizations::noLogin() const
{
    return lg(QStringLiteral("No login"));
}
QString QuilLocalizations::cancel() const
{
    return lg(QStringLiteral("Cancel"));
}
QString QuilLocalizations::done() const
{
    return lg(QStringLiteral("Done"));
}
QString QuilLocalizations::myInfo() const
{
    return lg(QStringLiteral("My info"));
}
QString QuilLocalizations::accountSettings() const
{
    return lg(QStringLiteral("Account settings"));
}
QString QuilLocalizations::setName() const
{
    return lg(QStringLiteral("Set Name"));
}
QString QuilLocalizations::avatar() const
{
    return lg(QStringLiteral("Avatar"));
}
QString QuilLocalizations::name() const
{
    return lg(QStringLiteral("Name"));
}
QString QuilLocalizations::id() const
{
    return lg(QStringLiteral("ID"));
}
QString QuilLocalizations::myQrCode() const
{
    return lg(QStringLiteral("My QR code"));
}
QString QuilLocalizations::bio() const
{
    return lg(QStringLiteral("Bio"));
}
QString QuilLocalizations::message() const
{
    return lg(QStringLiteral("Message"));
}

QuilLocalizations lang()
{
    return {};
}

bool QuilLocalizationsDelegate::isSupported(const QLocale &locale)
{
    // Only the language counts; the territory is ignored.
    const QString code = QLocale::languageToCode(locale.language());
    return code == QLatin1String("en") || code == QLatin1String("zh");
}
