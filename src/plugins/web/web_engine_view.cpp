// The web view on Qt WebEngine: one off-the-record profile for every view of the process, its
// own user agent, and no access from web content to local files.
#include "foundation/web_view_plugin.h"

#include <QAction>
#include <QObject>
#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile *profile, std::function<bool(const QUrl &)> accept, QObject *parent)
        : QWebEnginePage(profile, parent)
        , m_accept(std::move(accept))
    {
    }

protected:
    // Returning false makes the engine drop the navigation. The main-frame flag is ignored, so a
    // frame inside the page is judged by the same callback as the page itself.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        // Without a callback every navigation goes ahead.
        return m_accept ? m_accept(url) : true;
    }

private:
    std::function<bool(const QUrl &)> m_accept;
};

// Ties one page to one widget and turns the engine's signals into the callbacks of WebViewEvents.
// A callback may be empty, so each is tested before it is called. The handlers use the widget as
// their context, which ends the connections when the destructor deletes it.
class EngineView final : public WebView {
public:
    EngineView(QWebEngineProfile *profile, const WebViewRequest &request, WebViewEvents events)
        : m_events(std::move(events))
        , m_view(new QWebEngineView)
    {
        // Reads the callback from m_events, since the `events` parameter has already been moved
        // from. The view is the page's parent, so deleting the view also deletes the page.
        m_page = new Page(profile, m_events.acceptNavigation, m_view);
        m_view->setPage(m_page);
        auto *page = m_page;
        QObject::connect(page, &QWebEnginePage::loadProgress, m_view, [this](int p) {
            if (m_events.progressChanged)
                m_events.progressChanged(p);
        });
        // The signal's own text is ignored in favour of title(), so listeners get nullopt where
        // the engine merely repeats the address.
        QObject::connect(page, &QWebEnginePage::titleChanged, m_view, [this](const QString &) {
            if (m_events.titleChanged)
                m_events.titleChanged(title());
        });
        // A failed load reports loadError first and then loadStopped, so whoever waits for the end
        // of loading hears of it in both cases.
        QObject::connect(page, &QWebEnginePage::loadFinished, m_view, [this](bool ok) {
            if (!ok && m_events.loadError)
                m_events.loadError();
            if (m_events.loadStopped)
                m_events.loadStopped();
            history();
        });
        QObject::connect(page, &QWebEnginePage::urlChanged, m_view, [this] { history(); });
        // The enabled state of these two actions is what canGoBack() and canGoForward() return, so
        // a change in either one must be announced as well.
        for (auto action : { QWebEnginePage::Back, QWebEnginePage::Forward })
            QObject::connect(
                page->action(action), &QAction::changed, m_view, [this] { history(); });
        // The extra headers belong to this first request only; links followed from the page do not
        // carry them.
        QWebEngineHttpRequest first(request.url);
        for (const auto &[name, value] : request.headers)
            first.setHeader(name, value);
        page->load(first);
    }

    // The body runs before the members are destroyed, so m_events is still valid for a handler
    // that fires while the view goes down.
    ~EngineView() override { delete m_view; }

    QWidget *widget() override { return m_view; }
    bool canGoBack() const override { return m_page->action(QWebEnginePage::Back)->isEnabled(); }
    bool canGoForward() const override
    {
        return m_page->action(QWebEnginePage::Forward)->isEnabled();
    }
    std::optional<QString> title() const override
    {
        // The engine gives the address as the title of a page without one.
        const QString t = m_page->title();
        const QUrl u = m_page->url();
        // The last form is the address without scheme and query: for host h, path /a and query b=1
        // the engine's string is //h/a, and mid(2) cuts it to h/a.
        if (t.isEmpty() || t == u.toString() || t == u.toDisplayString()
            || t == u.toString(QUrl::RemoveScheme | QUrl::RemoveQuery).mid(2))
            return std::nullopt;
        return t;
    }
    QUrl url() const override { return m_page->url(); }
    void goBack() override { m_page->triggerAction(QWebEnginePage::Back); }
    void goForward() override { m_page->triggerAction(QWebEnginePage::Forward); }
    void reload() override { m_page->triggerAction(QWebEnginePage::Reload); }

private:
    void history()
    {
        if (m_events.historyChanged)
            m_events.historyChanged();
    }

    WebViewEvents m_events;
    QWebEngineView *m_view;
    Page *m_page = nullptr;
};

class EngineFactory : public QObject, public WebViewFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebViewFactory_iid)
    Q_INTERFACES(WebViewFactory)
public:
    std::unique_ptr<WebView> create(const WebViewRequest &request, const WebViewSettings &settings,
        WebViewEvents events) override
    {
        QWebEngineProfile *p = profile(settings);
        return std::make_unique<EngineView>(p, request, std::move(events));
    }

private:
    // The settings count only on the first call. Later views get the same profile whatever they
    // pass, so a different javaScript value or application name has no effect on them.
    QWebEngineProfile *profile(const WebViewSettings &settings)
    {
        // The factory owns the profile, and a profile must outlive its pages, so the views have to
        // be gone before the factory is.
        if (!m_profile) {
            // Off the record: its cookies and cache stay in memory and touch no other request.
            m_profile = new QWebEngineProfile(this);
            const QString agent = m_profile->httpUserAgent();
            // The name is added after the engine's own agent: agent A and name N give "A N", while
            // an empty name leaves A unchanged.
            if (!settings.applicationName.isEmpty())
                m_profile->setHttpUserAgent(agent + QLatin1Char(' ') + settings.applicationName);
            QWebEngineSettings *s = m_profile->settings();
            s->setAttribute(QWebEngineSettings::JavascriptEnabled, settings.javaScript);
            s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
            s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
            s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
            // Every address of another scheme reaches the navigation decision, which hands it
            // over itself; the engine never opens one on its own.
            s->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowAllUnknownUrlSchemes);
        }
        return m_profile;
    }

    QWebEngineProfile *m_profile = nullptr;
};

} // namespace

#include "web_engine_view.moc"
