// A stack of page widgets named by route, keeping AppRouter::pathList in step with it.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

class QVariantAnimation;

enum class RouteTransition {
    cupertino, // slide in from the right
    none, // no animation at all
    fromBottom, // slide up from the bottom
};

// The value a pushed page is closed with; `co_await` it to wait until the page leaves.
class RouteFuture {
public:
    RouteFuture();
    static RouteFuture completed(const QVariant &value = {});

    bool isDone() const;
    QVariant result() const; // none until done

    bool await_ready() const noexcept { return isDone(); }
    void await_suspend(std::coroutine_handle<> h);
    QVariant await_resume() const { return result(); }

private:
    friend class MyNavigator;
    void complete(const QVariant &value) const;

    struct State {
        std::optional<QVariant> value;
        std::coroutine_handle<> waiter;
    };
    std::shared_ptr<State> d;
};

// A page that wants a say before it is popped by the user (back arrow, server dialog).
class PopGuard {
public:
    virtual ~PopGuard() = default;
    // False keeps the page (it may have handled the request itself, e.g. a web view going back).
    virtual bool willPop() = 0;
};

// A page that redraws its own texts after a change of language. The pages of a navigator that
// follows the language are made again from their routes after a change, but these.
class FollowsLanguage {
public:
    virtual ~FollowsLanguage() = default;
};

class MyNavigator : public QWidget {
    Q_OBJECT
public:
    // Makes the page of a route name (path with query); AppRouter::generate by default.
    using RouteFactory = std::function<QWidget *(const QString &name)>;

    // Animation lengths; tests shorten them.
    static inline int cupertinoDurationMs = 400;
    static inline int fromBottomDurationMs = 250;

    explicit MyNavigator(QWidget *parent = nullptr);
    ~MyNavigator() override;

    void setRouteFactory(RouteFactory factory);
    // After every change of language, each page that does not follow it by itself
    // (FollowsLanguage) is made anew from its route, in its place: every text on the stack reads
    // in the new language. Off by default.
    void setFollowsLanguage(bool on);

    // Pushes the page made for `name` on top.
    RouteFuture pushNamed(const QString &name, RouteTransition t = RouteTransition::cupertino);
    // Pushes a ready page; an empty name keeps it out of the path list.
    RouteFuture push(
        QWidget *page, const QString &name = {}, RouteTransition t = RouteTransition::cupertino);
    // Replaces the top page; the replaced page completes with `result`.
    RouteFuture pushReplacementNamed(const QString &name,
        RouteTransition t = RouteTransition::cupertino, const QVariant &result = {});
    // Pushes, then removes every route below from the top down while `keep` answers false for it
    // (a null `keep` removes them all).
    RouteFuture pushNamedAndRemoveUntil(const QString &name,
        const std::function<bool(const QString &)> &keep,
        RouteTransition t = RouteTransition::cupertino);

    // Closes the top page with `result`; the first page is never popped.
    void pop(const QVariant &result = {});
    // Like pop, but only when a page lies below and the top page agrees.
    bool maybePop(const QVariant &result = {});
    bool canPop() const { return m_entries.size() > 1; }
    // Pops until the top route carries `name` (or only the first route is left).
    void popUntil(const QString &name);

    int depth() const { return int(m_entries.size()); }
    QStringList routeNames() const;
    QString topName() const;
    QWidget *topPage() const;
    QWidget *pageAt(int index) const;

    // Whether this navigator still lives on screen (not inside a page that was removed).
    bool isMounted() const;
    // The navigator that holds `w`, or null.
    static MyNavigator *of(const QWidget *w);

signals:
    // Route events for the route observers (the page that was pushed or popped, and the page
    // below it, either may be null).
    void didPush(QWidget *page, QWidget *previous);
    void didPop(QWidget *page, QWidget *previous);
    void didRemove(QWidget *page);
    void didReplace(QWidget *page, QWidget *old);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Entry {
        QString name;
        QPointer<QWidget> page;
        RouteFuture future;
        RouteTransition transition = RouteTransition::none;
    };

    QWidget *build(const QString &name);
    void rebuildForLanguage();
    void install(QWidget *page);
    // Completes the entry's future and retires its page (hidden now, deleted later).
    static void retire(Entry &entry, const QVariant &result, bool keepVisible);
    void animate(QWidget *page, QPoint from, QPoint to, int ms, std::function<void()> done);
    void slideIn(QWidget *page, RouteTransition t, std::function<void()> done);
    void slideOut(QWidget *page, RouteTransition t, std::function<void()> done);
    void finishAnimations();
    void showOnlyTop();
    static void deletePage(QWidget *page);

    // Path list bookkeeping, the same for every navigator.
    static void notePushed(const QString &name);
    static void notePopped(const QString &name);
    static void noteRemoved(const QString &name);
    static void noteReplaced(const QString &name, const QString &oldName);

    QList<Entry> m_entries;
    RouteFactory m_factory;
    QMetaObject::Connection m_languageConnection;
    QList<QPointer<QVariantAnimation>> m_animations;
};
