/*
 * Runs a stack of full-size page widgets in which each entry ties a route name to its page, its
 * future and its transition. A change of the stack first finishes running slides, then updates the
 * entries and AppRouter's path list, emits its route signal and starts the new slide. A page that
 * leaves is marked retired and its future completed at once, while the widget lives on until its
 * slide ends. Coroutines waiting on such a future resume from the event loop, after the stack
 * change has returned.
 */
#include "foundation/my_navigator.h"

#include "foundation/app_notifier.h"
#include "foundation/app_router.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEasingCurve>
#include <QResizeEvent>
#include <QVariantAnimation>

namespace {
// Marks a page that left its navigator; navigators inside it are no longer mounted.
constexpr char kRetired[] = "_corvalinRouteRetired";
} // namespace

// ---------------------------------------------------------------------------------------------
// RouteFuture

RouteFuture::RouteFuture()
    : d(std::make_shared<State>())
{
}

RouteFuture RouteFuture::completed(const QVariant &value)
{
    RouteFuture f;
    f.d->value = value;
    return f;
}

// True even when the page closed without a value, since the optional then holds an invalid
// QVariant; result() alone cannot tell that from a page still open.
bool RouteFuture::isDone() const
{
    return d->value.has_value();
}

QVariant RouteFuture::result() const
{
    return d->value.value_or(QVariant());
}

// Copies of a future share one state with a single waiter slot, so only one coroutine may wait on
// a page at a time.
void RouteFuture::await_suspend(std::coroutine_handle<> h)
{
    d->waiter = h;
}

// The first completion wins and later ones are ignored. The waiter is taken out of the state
// before it is resumed, so its handle is used once.
void RouteFuture::complete(const QVariant &value) const
{
    if (d->value)
        return;
    // Stored before the waiter is scheduled, because await_resume reads it.
    d->value = value;
    auto h = std::exchange(d->waiter, nullptr);
    if (!h)
        return;
    // Resume from the event loop, never in the middle of a stack change.
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [h] { h.resume(); }, Qt::QueuedConnection);
    else
        h.resume();
}

// ---------------------------------------------------------------------------------------------
// MyNavigator

MyNavigator::MyNavigator(QWidget *parent)
    : QWidget(parent)
{
}

MyNavigator::~MyNavigator()
{
    // An animation stopped midway does not emit finished, so no completion runs on a navigator
    // being destroyed. Pages still sliding are its children and go with it.
    for (auto &a : m_animations)
        if (a)
            a->stop();
    // Whoever waits for a page of ours hears "none" rather than waiting forever.
    for (auto &e : m_entries)
        e.future.complete({});
}

void MyNavigator::setRouteFactory(RouteFactory factory)
{
    m_factory = std::move(factory);
}

void MyNavigator::setFollowsLanguage(bool on)
{
    // Dropping the former connection first keeps a second call with true from rebuilding the pages
    // twice per change.
    disconnect(m_languageConnection);
    if (on) {
        m_languageConnection = connect(&AppNotifier::instance(), &AppNotifier::changed, this,
            &MyNavigator::rebuildForLanguage);
    }
}

// Swaps the widgets inside the existing entries: names, futures and path list stay, so code
// waiting for a page still gets its result. No route signal is emitted for the new widgets.
void MyNavigator::rebuildForLanguage()
{
    finishAnimations();
    QWidget *top = topPage();
    for (Entry &e : m_entries) {
        // A page pushed without a name has no route to be made from again, so it stays as it is.
        if (!e.page || e.name.isEmpty() || dynamic_cast<FollowsLanguage *>(e.page.data()))
            continue;
        QWidget *old = e.page;
        e.page = nullptr;
        // Gone before its successor is made, so that nothing it registered outlives it; the top
        // page may be the one whose tap changed the language, and goes later.
        if (old == top)
            deletePage(old);
        else
            delete old;
        QWidget *page = build(e.name);
        e.page = page;
        install(page);
    }
    showOnlyTop();
    // Each install raised its page; a top page that was not rebuilt would now lie below the
    // rebuilt ones.
    if (QWidget *page = topPage())
        page->raise();
}

// Never answers null: when the factory throws or returns null, an empty widget takes the place, so
// the entry already on the stack still gets a page.
QWidget *MyNavigator::build(const QString &name)
{
    QWidget *page = nullptr;
    try {
        page = m_factory ? m_factory(name) : AppRouter::generate(name);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[router] page failed to build:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[router] page failed to build";
    }
    return page ? page : new QWidget();
}

void MyNavigator::install(QWidget *page)
{
    // setParent hides a widget when it changes its parent, hence the show() below.
    page->setParent(this);
    page->setGeometry(rect());
    page->show();
    page->raise();
}

RouteFuture MyNavigator::pushNamed(const QString &name, RouteTransition t)
{
    return push(nullptr, name, t);
}

// A null `page` is built from `name` here. The name enters the path list before that, so the
// page's constructor already finds its own route there.
RouteFuture MyNavigator::push(QWidget *page, const QString &name, RouteTransition t)
{
    finishAnimations();
    // Read before the append, after which topPage() would look at the new entry.
    QWidget *below = topPage();
    m_entries.append(Entry { name, nullptr, RouteFuture(), t });
    notePushed(name);
    // The page is made after the route is known, as a route's page is built after its push.
    auto &entry = m_entries.last();
    if (!page)
        page = build(name);
    entry.page = page;
    // Copied before didPush goes out: a handler may change the stack, and `entry` refers into that
    // list.
    RouteFuture future = entry.future;
    install(page);
    emit didPush(page, below);
    QPointer<QWidget> belowPtr(below);
    // The page below stays visible until the new one covers it. It is not hidden if it is the top
    // again by then, as when a didPush handler popped the new page.
    slideIn(page, t, [this, belowPtr] {
        if (belowPtr && belowPtr != topPage())
            belowPtr->hide();
    });
    return future;
}

RouteFuture MyNavigator::pushReplacementNamed(
    const QString &name, RouteTransition t, const QVariant &result)
{
    // With nothing to replace, this is a plain push and `result` goes unused, since no page is
    // there to receive it.
    if (m_entries.isEmpty())
        return pushNamed(name, t);
    finishAnimations();
    Entry old = m_entries.takeLast();
    m_entries.append(Entry { name, nullptr, RouteFuture(), t });
    noteReplaced(name, old.name);
    QWidget *page = build(name);
    auto &entry = m_entries.last();
    entry.page = page;
    RouteFuture future = entry.future;
    install(page);
    QPointer<QWidget> oldPage = old.page;
    // Kept visible so that the new page slides in over it; the slide's completion deletes it.
    retire(old, result, true);
    emit didReplace(page, oldPage);
    slideIn(page, t, [oldPage] { deletePage(oldPage); });
    return future;
}

// The new entry goes on first and the ones below it are then taken out, all before the page is
// built, so its constructor sees the trimmed path list. Removed pages complete with no value.
RouteFuture MyNavigator::pushNamedAndRemoveUntil(
    const QString &name, const std::function<bool(const QString &)> &keep, RouteTransition t)
{
    finishAnimations();
    QPointer<QWidget> formerTop = topPage();
    m_entries.append(Entry { name, nullptr, RouteFuture(), t });
    notePushed(name);
    QList<Entry> removed;
    // Starts just below the new entry. With a, b, c and new d, where `keep` accepts a: index 2
    // removes c, index 1 removes b, index 0 stops, leaving a, d.
    for (qsizetype i = m_entries.size() - 2; i >= 0; --i) {
        if (keep && keep(m_entries[i].name))
            break;
        removed.append(m_entries.takeAt(i));
        noteRemoved(removed.last().name);
    }
    QWidget *page = build(name);
    auto &entry = m_entries.last();
    entry.page = page;
    RouteFuture future = entry.future;
    install(page);
    QList<QPointer<QWidget>> gone;
    for (auto &e : removed) {
        gone.append(e.page);
        // The former top stays visible under the incoming page until it has arrived.
        retire(e, {}, e.page == formerTop);
    }
    // The previous page reported is the one now below, which need not be the former top.
    emit didPush(
        page, m_entries.size() > 1 ? m_entries[m_entries.size() - 2].page.data() : nullptr);
    for (auto &g : gone)
        emit didRemove(g);
    slideIn(page, t, [this, gone, formerTop] {
        for (auto &g : gone)
            deletePage(g);
        // Matters when `keep` spared the former top: it is then not in `gone` and still has to be
        // hidden under the new page.
        if (formerTop && formerTop != topPage())
            formerTop->hide();
    });
    return future;
}

// Closes the page without asking its PopGuard; maybePop does the asking.
void MyNavigator::pop(const QVariant &result)
{
    if (!canPop()) {
        qDebug().noquote() << "[router] nothing to pop";
        return;
    }
    finishAnimations();
    Entry e = m_entries.takeLast();
    notePopped(e.name);
    QPointer<QWidget> page = e.page;
    retire(e, result, true);
    QWidget *top = topPage();
    // The page below was hidden when it was covered, so it is shown again, and the leaving page is
    // raised to slide away above it.
    if (top) {
        top->show();
        if (page)
            page->raise();
    }
    emit didPop(page, top);
    slideOut(page, e.transition, [page] { deletePage(page); });
}

bool MyNavigator::maybePop(const QVariant &result)
{
    if (!canPop())
        return false;
    if (auto *guard = dynamic_cast<PopGuard *>(topPage()); guard && !guard->willPop())
        return false;
    pop(result);
    return true;
}

// When no route carries `name`, this ends at the first page. Each pop finishes the slide of the
// one before, so only the last page popped is seen sliding out. Guards are not asked.
void MyNavigator::popUntil(const QString &name)
{
    while (canPop() && topName() != name)
        pop();
}

QStringList MyNavigator::routeNames() const
{
    QStringList names;
    for (const auto &e : m_entries)
        names.append(e.name);
    return names;
}

QString MyNavigator::topName() const
{
    return m_entries.isEmpty() ? QString() : m_entries.last().name;
}

QWidget *MyNavigator::topPage() const
{
    return m_entries.isEmpty() ? nullptr : m_entries.last().page.data();
}

QWidget *MyNavigator::pageAt(int index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].page.data() : nullptr;
}

// Walks up the parents because retire marks only the page that left, not the navigators nested in
// it.
bool MyNavigator::isMounted() const
{
    for (const QWidget *w = this; w; w = w->parentWidget())
        if (w->property(kRetired).toBool())
            return false;
    return true;
}

// The search starts at the parent, so a navigator passed in gets the one around it, not itself.
MyNavigator *MyNavigator::of(const QWidget *w)
{
    for (QWidget *p = w ? w->parentWidget() : nullptr; p; p = p->parentWidget())
        if (auto *nav = qobject_cast<MyNavigator *>(p))
            return nav;
    return nullptr;
}

void MyNavigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Running slides have end points computed from the old size. Pages are placed without a
    // layout, so hidden ones are resized here too.
    finishAnimations();
    for (auto &e : m_entries)
        if (e.page)
            e.page->setGeometry(rect());
}

// The future completes even if the page widget has already been destroyed, so its waiter is still
// resumed.
void MyNavigator::retire(Entry &entry, const QVariant &result, bool keepVisible)
{
    if (entry.page) {
        entry.page->setProperty(kRetired, true);
        if (!keepVisible)
            entry.page->hide();
    }
    entry.future.complete(result);
}

void MyNavigator::deletePage(QWidget *page)
{
    if (!page)
        return;
    page->hide();
    // Later: the page may be the one whose button asked for the pop.
    page->deleteLater();
}

// With no duration or an invisible navigator, the page jumps to `to` and `done` runs before this
// returns; otherwise `done` runs when the slide ends. Callers must therefore have the stack
// settled before calling.
void MyNavigator::animate(QWidget *page, QPoint from, QPoint to, int ms, std::function<void()> done)
{
    if (!page || ms <= 0 || !isVisible()) {
        if (page)
            page->move(to);
        done();
        return;
    }
    auto *anim = new QVariantAnimation(this);
    anim->setStartValue(from);
    anim->setEndValue(to);
    anim->setDuration(ms);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    QPointer<QWidget> target(page);
    // install left the page at its final place; without this move it could be painted there before
    // the slide.
    page->move(from);
    connect(anim, &QVariantAnimation::valueChanged, this, [target](const QVariant &v) {
        if (target)
            target->move(v.toPoint());
    });
    // `done` runs even if the page has died meanwhile, as it also hides or deletes other pages.
    connect(anim, &QVariantAnimation::finished, this, [target, to, done = std::move(done)] {
        if (target)
            target->move(to);
        done();
    });
    m_animations.append(anim);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// In a navigator 360 wide, cupertino goes from x = 360 to 0. For none, the zero duration makes
// animate finish at once.
void MyNavigator::slideIn(QWidget *page, RouteTransition t, std::function<void()> done)
{
    switch (t) {
    case RouteTransition::cupertino:
        animate(page, QPoint(width(), 0), QPoint(0, 0), cupertinoDurationMs, std::move(done));
        break;
    case RouteTransition::fromBottom:
        animate(page, QPoint(0, height()), QPoint(0, 0), fromBottomDurationMs, std::move(done));
        break;
    case RouteTransition::none:
        animate(page, QPoint(0, 0), QPoint(0, 0), 0, std::move(done));
        break;
    }
}

// Mirrors slideIn; pop passes the transition the page was pushed with, so it leaves the way it
// came.
void MyNavigator::slideOut(QWidget *page, RouteTransition t, std::function<void()> done)
{
    switch (t) {
    case RouteTransition::cupertino:
        animate(page, QPoint(0, 0), QPoint(width(), 0), cupertinoDurationMs, std::move(done));
        break;
    case RouteTransition::fromBottom:
        animate(page, QPoint(0, 0), QPoint(0, height()), fromBottomDurationMs, std::move(done));
        break;
    case RouteTransition::none:
        animate(page, QPoint(0, 0), QPoint(0, 0), 0, std::move(done));
        break;
    }
}

void MyNavigator::finishAnimations()
{
    // Jumping to the end runs each animation's completion, so the stack is settled.
    const auto running = std::exchange(m_animations, {});
    // Works on a detached list, so a completion that reaches m_animations cannot disturb the loop.
    // Animations that already ended have deleted themselves and read as null.
    for (const auto &a : running)
        if (a)
            a->setCurrentTime(a->duration());
    showOnlyTop();
}

// Touches only pages still on the stack; one that is sliding out has no entry any more and is left
// to its own completion.
void MyNavigator::showOnlyTop()
{
    QWidget *top = topPage();
    for (auto &e : m_entries) {
        if (!e.page)
            continue;
        if (e.page == top) {
            e.page->move(0, 0);
            e.page->show();
        } else {
            e.page->hide();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Path list bookkeeping

void MyNavigator::notePushed(const QString &name)
{
    if (!name.isEmpty())
        AppRouter::pathList().append(name);
}

void MyNavigator::notePopped(const QString &name)
{
    auto &list = AppRouter::pathList();
    // The path list is shared by the navigators, so its last name may belong to another one; it is
    // then left alone.
    if (!name.isEmpty() && !list.isEmpty() && list.last() == name)
        list.removeLast();
}

void MyNavigator::noteRemoved(const QString &name)
{
    auto &list = AppRouter::pathList();
    // The removed route lies below the top, so it is found by name; one occurrence goes.
    if (!name.isEmpty() && !list.isEmpty())
        list.removeOne(name);
}

void MyNavigator::noteReplaced(const QString &name, const QString &oldName)
{
    auto &list = AppRouter::pathList();
    if (!name.isEmpty() && !list.isEmpty() && list.last() == oldName)
        list.last() = name;
}
