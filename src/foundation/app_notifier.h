// App-wide notifier of the theme and the user's language choice.
#pragma once

#include <QLocale>
#include <QObject>
#include <functional>
#include <optional>

struct AppTheme;

class AppNotifier : public QObject {
    Q_OBJECT
public:
    using PageListener = std::function<void()>;

    static AppNotifier &instance();

    // The chosen app locale; none when the app follows the system language.
    static std::optional<QLocale> locale();
    static void setLocaleSilently(std::optional<QLocale> locale); // start-up restore
    static QString themeName();
    static void setThemeName(const QString &name);
    // The theme of the current name; the toolkit's default when the name has no entry.
    static const AppTheme &theme();

    // "zh_CN", "en_US", or an empty text for the system language: stored, then the root view,
    // the page listeners and the message catalog follow.
    void setLocaleValue(const QString &value);

    // Runs `apply` now and again after every change of language, while `owner` lives: the texts
    // of views that stay on screen across a change (the window header, tab titles).
    static void follow(QObject *owner, std::function<void()> apply);

    // Page callbacks re-run after every language change, in list order.
    static int addPageListener(PageListener cb); // returns an id for removal
    static void removePageListener(int id);
    static void notifyPageListeners();

signals:
    void changed();

private:
    AppNotifier() = default;
};
