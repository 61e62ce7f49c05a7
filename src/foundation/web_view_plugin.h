// The in-app browser's engine. It is a plugin, so the web engine loads only when the first web
// page opens, never at start-up. Plain interfaces with callbacks: the plugin and the client each
// build their own code.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <QtPlugin>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

// The first request of a view: its address and headers.
struct WebViewRequest {
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
};

struct WebViewSettings {
    QString applicationName; // appended to the engine's user agent after a blank
    bool javaScript = true;
};

// What a view reports. Each may be left empty.
struct WebViewEvents {
    std::function<void(int percent)> progressChanged;
    // None when the page has no title of its own.
    std::function<void(std::optional<QString> title)> titleChanged;
    std::function<void()> loadStopped;
    std::function<void()> loadError;
    // The history may have changed (a load finished, the address changed, back or forward
    // became possible or not).
    std::function<void()> historyChanged;
    // Asked for every navigation, the first included; must answer at once: true loads it here.
    std::function<bool(const QUrl &url)> acceptNavigation;
};

class WebView {
public:
    virtual ~WebView() = default;
    virtual QWidget *widget() = 0;
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    // None when the page has no title of its own.
    virtual std::optional<QString> title() const = 0;
    virtual QUrl url() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    virtual void reload() = 0;
};

// The plugin's root object.
class WebViewFactory {
public:
    virtual ~WebViewFactory() = default;
    // Loads the request at once; the view's widget is to be placed by the caller.
    virtual std::unique_ptr<WebView> create(
        const WebViewRequest &request, const WebViewSettings &settings, WebViewEvents events)
        = 0;
};

#define WebViewFactory_iid "org.corvalin.WebViewFactory/1"
Q_DECLARE_INTERFACE(WebViewFactory, WebViewFactory_iid)
