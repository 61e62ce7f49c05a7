/*
 * Looks up the theme for the name AppNotifier holds and turns text styles into fonts. Both theme
 * tables are built on first use and never change afterwards, so references to them stay valid.
 */
#include "foundation/app_theme.h"

#include "foundation/app_notifier.h"
#include "foundation/units.h"

QFont TextStyle::font() const
{
    QFont f;
    f.setPixelSize(spi(size));
    // An inheriting style leaves the weight unset, so that a widget's own font can supply it.
    if (!inheritWeight)
        f.setBold(bold);
    return f;
}

const QMap<QString, AppTheme> &AppTheme::themes()
{
    static const QMap<QString, AppTheme> map = [] {
        AppTheme white;
        white.name = QStringLiteral("white");
        return QMap<QString, AppTheme>{{white.name, white}};
    }();
    return map;
}

const AppTheme &AppTheme::fallback()
{
    // Neutral toolkit look: the palette's own colours.
    static const AppTheme t = [] {
        AppTheme d;
        d.name = QString();
        // Fields not set here keep the struct's defaults, text styles included.
        d.primary = QColor(0xFF2196F3);
        d.bottomNavSelected = d.primary;
        d.cursor = d.primary;
        d.selectionHandle = d.primary;
        return d;
    }();
    return t;
}

const AppTheme &AppTheme::current()
{
    const auto &map = themes();
    auto it = map.constFind(AppNotifier::themeName());
    return it != map.cend() ? it.value() : fallback();
}
