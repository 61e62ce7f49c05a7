// The root view: holds the root navigator and follows the app-wide notifier (theme and
// language). The desktop window shows it as its content.
#pragma once

#include <QPointer>
#include <QWidget>

class MyNavigator;
class RouteObserver;

class ImApp : public QWidget {
    Q_OBJECT
public:
    explicit ImApp(QWidget *parent = nullptr);
    ~ImApp() override;

    // The root view while it exists.
    static ImApp *instance();
    // Route events of the root navigator, shared by every root view of the process.
    static RouteObserver &routeObserver();

    // The root navigator (Global::navigatorKey()); its first route is "/".
    MyNavigator *navigator() const { return m_navigator; }

    // Re-applies layout, theme and locale; runs on every change of the app notifier.
    void rebuild();

    // The toolkit's own texts (the text fields' context menus among them) in the app language,
    // not the system's. Answers whether a translation is in use.
    static bool applyToolkitLanguage(const QLocale &locale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MyNavigator *m_navigator;
    QString m_systemLocaleName;
    bool m_rebuilding = false;
};
