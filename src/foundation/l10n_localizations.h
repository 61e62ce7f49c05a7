// Fixed texts that views read by getter, and the loading of a locale's catalog for the root view.
#pragma once

#include <QLocale>
#include <QString>

class QuilLocalizations {
public:
    // Makes the locale's catalog current (name "zh_CN" style, canonicalised) and yields the texts.
    static QuilLocalizations load(const QLocale &locale);

    QString corvalin() const; // the product name
    QString online() const;
    QString logout() const;
    QString pleaseLogin() const;
    QString account() const;
    QString noLogin() const;
    QString cancel() const;
    QString done() const;
    QString myInfo() const;
    QString accountSettings() const;
    QString setName() const;
    QString avatar() const;
    QString name() const;
    QString id() const;
    QString myQrCode() const;
    QString bio() const;
    QString message() const;
};

// The texts object for the root view.
QuilLocalizations lang();

// What the root view consults when its locale is set or changes.
class QuilLocalizationsDelegate {
public:
    static bool isSupported(const QLocale &locale);
    static QuilLocalizations load(const QLocale &locale) { return QuilLocalizations::load(locale); }
    static bool shouldReload() { return false; }
};
