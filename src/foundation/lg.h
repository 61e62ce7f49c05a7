// Translation lookup by English source text, with "%name%" placeholders, and the display-locale
// choice.
#pragma once

#include <QList>
#include <QLocale>
#include <QPair>
#include <QString>
#include <QVariant>

#include <optional>

// Named arguments, replaced in the order given.
using LgArgs = QList<QPair<QString, QVariant>>;

// The key's text in the current catalog (the key itself when the catalog lacks it), with every
// "%name%" of each argument replaced by its value in turn; a null value reads "null".
QString lg(const QString &key, const LgArgs &args = {});

// The locale to show for the app locale, or for the system's preferred one when none is chosen:
// zh_CN for any Chinese, en_US for everything else.
QLocale resolveAppMaterialLocale(const std::optional<QLocale> &appLocale);
QLocale resolveAppMaterialLocale(const std::optional<QLocale> &appLocale, const QLocale &system);

// The system's preferred UI locale.
QLocale systemPreferredLocale();
// Lets tests stand in for the system's language; none restores the real one.
void overrideSystemLocaleForTesting(const std::optional<QLocale> &locale);

// Makes the catalog of the resolved app locale the current one (registering it on first use).
void syncIntlLocaleFromGlobal();
