// The client's one theme ("white"); colours as ARGB, sizes in design units.
#pragma once

#include <QColor>
#include <QFont>
#include <QMap>
#include <QString>

struct TextStyle
{
    qreal size = 28;      // design units
    QColor color;
    bool bold = false;
    bool inheritWeight = false;
    QFont font() const;   // pixel size from design units
};

struct AppTheme
{
    QString name;
    QColor primary{0xFF2AAE67};
    QColor primaryDark{0xFF2EEA89};
    QColor primaryLight{Qt::white};
    QColor background{Qt::white};
    QColor canvas{Qt::white};
    QColor card{Qt::white};
    QColor highlight{0xFFE2E2E2};
    QColor hover{0xFFE2E2E2};
    QColor divider{0xFFF2F2F2};
    qreal dividerThickness = 1.0;
    QColor pageBackground{0xFFF6F6F6};   // iOS-style page background
    QColor barBackground{Qt::white};
    QColor navBarBackground{Qt::white};
    QColor navBarShadow{0xFFF2F2F2};
    QColor navBarIndicator{0xFF222222};
    qreal navBarElevation = 1.0;
    QColor bottomNavBackground{0xFFFCFCFC};
    QColor bottomNavSelected{0xFF2AAE67};
    QColor bottomNavUnselected{0xFFA4A4A4};
    QColor cursor{0xFF2AAE67};
    QColor selection{0xFFB6EECE};
    QColor selectionHandle{0xFF2AAE67};
    qreal listTileHorizontalPadding = 30;

    TextStyle displayLarge{32, QColor(0xFFA4A4A4)};
    TextStyle displayMedium{24, QColor(0xFFA4A4A4)};
    TextStyle displaySmall{20, QColor(0xFFA4A4A4)};
    TextStyle headlineLarge{36, QColor(0xFF222222), true};
    TextStyle headlineMedium{32, QColor(0xFF222222), true};
    TextStyle headlineSmall{28, QColor(0xFF222222), true};
    TextStyle titleLarge{32, QColor(0xFF222222)};
    TextStyle titleMedium{28, QColor(0xFF222222)};
    TextStyle titleSmall{24, QColor(0xFF222222)};
    TextStyle bodyLarge{28, QColor(0xFF999999)};
    TextStyle bodyMedium{24, QColor(0xFF999999)};
    TextStyle bodySmall{20, QColor(0xFFA4A4A4)};
    TextStyle labelLarge{32, QColor(Qt::white), false, true};
    TextStyle labelMedium{28, QColor(Qt::white), false, true};
    TextStyle labelSmall{20, QColor(Qt::white), false, true};

    // Theme name → theme; exactly one entry, "white".
    static const QMap<QString, AppTheme> &themes();
    // The toolkit's default theme, used when a stored name has no entry.
    static const AppTheme &fallback();
    // The theme of the current name (AppNotifier::themeName()).
    static const AppTheme &current();
};
