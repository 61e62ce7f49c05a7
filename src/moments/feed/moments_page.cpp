/*
 * Runs the moments feed page: the list, the bar floating over it and the refresh label. load
 * fetches one page into the view's model, and m_loading lets in one load at a time.
 * tryLoadMoreTail and the auto-fill step call it for further pages, while a pull or a new
 * publication calls it with a reset. After a change to the rows, the page numbers or m_loading,
 * syncFixedRows must run to set the footer and the empty row. The network steps are coroutines
 * that copy m_alive and test it after a wait before they touch the page.
 */
#include "moments/feed/moments_page.h"

#include "chat/files/file_action.h"
#include "foundation/api/friend_api.h"
#include "foundation/api/moment_api.h"
#include "foundation/api/user_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_router.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "moments/api/moment_helpers.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/api/moment_interaction_list_parse.h"
#include "moments/card/moment_actions.h"
#include "moments/card/moment_media.h"
#include "moments/card/moment_record.h"
#include "moments/feed/moment_feed_delegate.h"
#include "moments/feed/moment_interactions_list_sheet.h"
#include "moments/feed/moment_top_bar.h"
#include "moments/unread/moment_unread_controller.h"
#include "moments/unread/moment_unread_storage.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Spaces are trimmed, so " 42 " gives 42. Text that is no whole number gives 0, which callers take
// as no id.
qint64 parsedId(const QVariant &v)
{
    bool ok = false;
    const qint64 id = apiText(v).trimmed().toLongLong(&ok);
    return ok ? id : 0;
}

} // namespace

// m_ownFeed is settled first, because the top bar takes it at construction and the header, the
// query and the seen reports go by it. An empty id and the viewer's own id both mean the own feed.
MomentsPage::MomentsPage(std::optional<QString> userId, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("momentsPage"));
    const QVariantMap info = Global::userInfo().value();
    m_viewer = apiFirstPresentText(info, { "userDataId", "user_id", "id" }).value_or(QString());
    m_target = userId.value_or(QString()).trimmed();
    m_ownFeed = m_target.isEmpty() || m_target == m_viewer;
    m_headerUser = info;

    m_view = new MomentFeedView(this);
    m_view->isMine = [](const QVariantMap &m) { return isMyMoment(m); };
    m_view->viewerId = viewerMomentUserDataId().value_or(QString());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_view);

    // The bar is a child outside the layout, so it lies over the list; resizeEvent gives it its
    // place.
    m_topBar = new MomentTopBar(&m_progress, m_ownFeed, this);
    m_topBar->canGoBack = [this] {
        const MyNavigator *nav = MyNavigator::of(this);
        return nav && nav->canPop();
    };
    m_topBar->onBack = [this] {
        if (MyNavigator *nav = MyNavigator::of(this))
            nav->pop();
    };
    m_topBar->onPublish = [this] { detached(toPublish(), "moments", "publish"); };
    // A scroll area takes its mouse events through the viewport, so the bar sends them there.
    m_topBar->passTo = m_view->viewport();
    m_refreshLabel = new QLabel(this);
    m_refreshLabel->setObjectName(QStringLiteral("momentsRefreshState"));
    m_refreshLabel->setTextFormat(Qt::PlainText);
    m_refreshLabel->setAlignment(Qt::AlignCenter);
    m_refreshLabel->setStyleSheet(
        QStringLiteral("QLabel { background: rgba(0,0,0,150); color: white; "
                       "border-radius: 6px; padding: 4px 12px; }"));
    m_refreshLabel->hide();
    m_refreshHide.setSingleShot(true);
    connect(&m_refreshHide, &QTimer::timeout, m_refreshLabel, &QWidget::hide);

    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &MomentsPage::onScrolled);
    connect(m_view->verticalScrollBar(), &QScrollBar::sliderReleased, this,
        &MomentsPage::onScrollSettled);
    // Restarted by each scroll step, so it fires once the list has been still for scrollEndMs.
    // Letting go of the scroll bar settles at once.
    m_scrollEnd.setSingleShot(true);
    connect(&m_scrollEnd, &QTimer::timeout, this, &MomentsPage::onScrollSettled);
    m_seenTimer.setSingleShot(true);
    connect(&m_seenTimer, &QTimer::timeout, this, &MomentsPage::flushSeen);
    connect(m_view, &MomentFeedView::cardVisible, this, &MomentsPage::onCardVisible);
    connect(m_view, &MomentFeedView::cardTapped, this,
        [this](const QVariantMap &m, MomentCardLayout::Hit hit) {
            detached(onCardTapped(m, hit), "moments", "card action");
        });
    connect(m_view, &MomentFeedView::commentLongPressed, this, [this](const QVariantMap &m, int i) {
        const QVariantMap c = MomentRecord::comments(m).value(i).toMap();
        if (MomentCardLayout::isOwnComment(c, m_view->viewerId))
            detached(deleteComment(m, c), "moments", "delete comment");
    });
    connect(m_view, &MomentFeedView::headerTapped, this, [this](MomentFeedView::HeaderPart part) {
        detached(onHeaderTapped(part), "moments", "header");
    });
    connect(m_view, &MomentFeedView::bannerTapped, this,
        [this] { detached(showUnreadInteractionsSheet(), "moments", "sheet"); });
    connect(m_view, &MomentFeedView::pulledAtTop, this,
        [this] { detached(pullToRefresh(), "moments", "refresh"); });

    // Another user's header begins with the ids alone and is filled when loadHeaderUser gets its
    // answer; if that fails, the ids stay.
    if (!m_ownFeed) {
        m_headerUser
            = { { QStringLiteral("userDataId"), m_target }, { QStringLiteral("id"), m_target } };
        detached(loadHeaderUser(), "moments", "header user");
    }
    m_view->setHeaderUser(m_headerUser, m_ownFeed);
    MomentFeedView::visibilityIntervalMs = 120;
    syncFixedRows();
    // page is a parameter, not a capture: a coroutine copies its parameters into its frame, while
    // the lambda object with its captures dies at the end of this statement.
    detached([](MomentsPage *page) -> QCoro::Task<> { co_await page->load(true); }(this), "moments",
        "first load");
}

MomentsPage::~MomentsPage()
{
    *m_alive = false;
    // Moments still pending are not handed on; the status bar goes back to dark
    // icons.
    m_seenTimer.stop();
    m_darkIcons = true;
}

// 0 stands for an unknown last page, and the paging checks then ask for nothing more. Integers are
// taken as they are; other values go through text, so "7" gives 7 and "abc" gives 0.
int MomentsPage::parseLastPage(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong)
        return int(value.toLongLong());
    bool ok = false;
    const int v = apiText(value).trimmed().toInt(&ok);
    return ok ? v : 0;
}

void MomentsPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (!m_firstShown) {
        m_firstShown = true;
        QTimer::singleShot(0, this, [this] { setStatusStyle(false); });
    }
}

void MomentsPage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    m_topBar->setGeometry(0, 0, width(), MomentTopBar::kBarHeight);
    m_topBar->raise();
    m_refreshLabel->adjustSize();
    m_refreshLabel->move((width() - m_refreshLabel->width()) / 2, MomentTopBar::kBarHeight + 8);
}

void MomentsPage::setStatusStyle(bool dark)
{
    // The system status bar has no visible style on the desktop; the choice is
    // only kept.
    m_darkIcons = dark;
    ++m_statusSets;
}

void MomentsPage::syncFixedRows()
{
    const bool any = !m_view->feedModel()->items().isEmpty();
    using F = MomentFeedView::FooterState;
    // With rows on show, page 1 of 3 gives more, and page 3 of 3 or an unknown last page gives
    // noMore; a running load wins over both. With no rows the footer is loadingAlone during a load
    // and none after it, when the empty row shows instead.
    F footer = F::none;
    if (any && m_loading)
        footer = F::loading;
    else if (any && m_lastPage > 0 && m_page < m_lastPage)
        footer = F::more;
    else if (any)
        footer = F::noMore;
    else if (m_loading)
        footer = F::loadingAlone;
    m_view->setFooter(footer);
    m_view->setShowEmpty(!any && !m_loading);
}

// Returns true only when the page was fetched and appended. A call during another load returns
// false at once and is not queued.
QCoro::Task<bool> MomentsPage::load(bool reset)
{
    if (m_loading)
        co_return false;
    const auto alive = m_alive;
    if (reset) {
        if (m_ownFeed)
            m_view->setBannerCount(0);
        // The model is emptied before the request goes out, so a failed reset leaves an empty
        // list. The unknown last page holds back paging until the answer sets it.
        m_page = 1;
        m_lastPage = 0;
        m_view->feedModel()->clear();
    }
    m_loading = true;
    syncFixedRows();
    bool ok = false;
    try {
        Form query { { QStringLiteral("page"), m_page },
            { QStringLiteral("pagesize"), kPageSize } };
        if (!m_ownFeed && !m_target.isEmpty())
            query.append({ QStringLiteral("user_id"), m_target });
        const ResponseMap res = co_await MomentApi::getMomentList(query);
        if (!*alive)
            co_return false;
        const QVariant data = res.data();
        const QVariantList items
            = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
        m_lastPage = parseLastPage(apiStringKeyedMap(res.value(QStringLiteral("meta")))
                                       .value_or(QVariantMap())
                                       .value(QStringLiteral("last_page")));
        m_view->feedModel()->append(items);
        // Runs after the append because it reads the new rows for the newest id. m_loading is
        // still true, so no other page can be asked for meanwhile. The inner try keeps a failure
        // here from turning a page already loaded into a failed one.
        if (reset && m_ownFeed) {
            try {
                co_await ownFeedResetSequence();
            } catch (...) {
            }
            if (!*alive)
                co_return false;
        }
        ok = true;
    } catch (...) {
        if (!*alive)
            co_return false;
        // The caller counted m_page up before the request. If page 3 fails this goes back to 2, so
        // the next try asks for 3 again.
        if (!reset)
            m_page = qMax(1, m_page - 1);
        UI::toast(lg(QStringLiteral("Load failed")));
    }
    m_loading = false;
    syncFixedRows();
    // Put off by a zero timer so that a waiting tryLoadMoreTail clears m_loadingMore first; called
    // directly, maybeAutoFillNextPage would return at its own check.
    if (ok && m_lastPage > 0 && m_page < m_lastPage)
        QTimer::singleShot(0, this, &MomentsPage::maybeAutoFillNextPage);
    co_return ok;
}

// Brings the unread state up to date after the own feed is loaded anew, and sets the banner last.
// An early return or an exception leaves the banner at the 0 that load gave it.
QCoro::Task<> MomentsPage::ownFeedResetSequence()
{
    const auto alive = m_alive;
    // Taken before the read state below is applied, so the badge clearing goes by the state on
    // entry.
    const bool ready = MomentUnreadStorage::getCursorsReadyForApi();
    const ResponseMap unread = co_await MomentUnreadController::askUnread();
    if (!*alive)
        co_return;
    const auto data = apiStringKeyedMap(unread.data());
    if (!momentFeedApiSuccess(unread.map) || !data)
        co_return;
    MomentUnreadStorage::setLastFeedAnchorMomentId(
        apiInt(data->value(QStringLiteral("feed_anchor_moment_id"))));
    int count = int(apiInt(data->value(QStringLiteral("count"))));
    const ResponseMap list = co_await MomentApi::getMomentUnreadList(false);
    if (!*alive)
        co_return;
    QVariantList rows;
    if (momentFeedApiSuccess(list.map)) {
        if (const auto envelope = momentUnreadListEnvelopeFromResponse(list.map)) {
            MomentUnreadStorage::applyCursorsBootstrappedFlag(
                apiStringKeyedMap(envelope->value(QStringLiteral("read_state"))));
            rows = parseMomentUnreadListPayload(*envelope);
        }
    }
    // The parsed rows outrank the reported count: a count of 5 with 3 rows gives 3. An empty or
    // failed list keeps the 5.
    if (!rows.isEmpty())
        count = int(rows.size());
    // The newest friend moment shown now counts as seen on entering the feed.
    const QString viewer = apiFirstPresentText(
        Global::userInfo().value(), { "userDataId", "user_data_id", "user_id" })
                               .value_or(QString());
    qint64 newest = 0;
    for (const QVariant &item : m_view->feedModel()->items()) {
        if (item.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap m = item.toMap();
        const QString author = apiText(m.value(QStringLiteral("user_id"))).trimmed();
        if (author.isEmpty() || author == viewer)
            continue;
        newest = qMax(newest, parsedId(m.value(QStringLiteral("id"))));
    }
    MomentUnreadStorage::bumpFriendFeedSeenFromListAndAnchor(newest);
    if (ready) {
        co_await MomentApi::postMomentClearInteractionBadge();
        if (!*alive)
            co_return;
    }
    auto &tracker = MomentUnreadController::instance();
    co_await tracker.pushReadCursorsToServer();
    co_await tracker.refresh();
    if (*alive)
        m_view->setBannerCount(count);
}

// Fills a window too tall for the pages loaded so far. A successful load calls this again while
// pages remain, so they follow until the scroll range exceeds kAutoFillExtent; a failed load ends
// the chain.
void MomentsPage::maybeAutoFillNextPage()
{
    if (m_loading || m_loadingMore || m_lastPage <= 0 || m_page >= m_lastPage)
        return;
    // The rows just appended may not be laid out yet, and the maximum read below would then be
    // stale.
    m_view->doItemsLayout();
    if (m_view->verticalScrollBar()->maximum() <= kAutoFillExtent)
        detached(tryLoadMoreTail(true), "moments", "auto-fill");
}

// forced lifts one test: it allows a load when the list is too short to scroll. With a scroll
// range, both kinds of call need the view within kTailWithin of the end.
QCoro::Task<> MomentsPage::tryLoadMoreTail(bool forced)
{
    if (m_loadingMore || m_loading || m_lastPage <= 0 || m_page >= m_lastPage)
        co_return;
    const QScrollBar *bar = m_view->verticalScrollBar();
    if (bar->maximum() <= 0) {
        if (!forced)
            co_return;
    } else if (bar->value() < bar->maximum() - r(kTailWithin)) {
        co_return;
    }
    const auto alive = m_alive;
    m_loadingMore = true;
    // load reads m_page for its query, so it is counted up first. The checks above ruled out a
    // running load and nothing waits in between, so load will not turn this call away.
    ++m_page;
    co_await load(false);
    if (!*alive)
        co_return;
    m_loadingMore = false;
    syncFixedRows();
}

void MomentsPage::onScrolled(int value)
{
    const qreal t = MomentTopBar::progressFor(value / kDesignUnit);
    MomentTopBar::publish(m_progress, t);
    // The icons turn dark above 0.45, at an offset of about 96 + 0.45 * 124 = 152 design units.
    // This goes by the exact t, not the published one.
    const bool dark = t > MomentTopBar::kDarkIcons;
    if (dark != m_darkIcons)
        setStatusStyle(dark);
    m_scrollEnd.start(scrollEndMs);
}

void MomentsPage::onScrollSettled()
{
    const QScrollBar *bar = m_view->verticalScrollBar();
    if (bar->maximum() > 0 && bar->value() >= bar->maximum() - r(kTailWithin))
        detached(tryLoadMoreTail(false), "moments", "tail load");
}

// The load and the time-out race, and the first to call finish decides the message; the other
// finds settled true and does nothing. The race lives in a shared pointer because the timer's copy
// can outlast this coroutine.
QCoro::Task<> MomentsPage::pullToRefresh()
{
    const auto alive = m_alive;
    struct Race {
        bool settled = false;
    };
    auto race = std::make_shared<Race>();
    QPointer<MomentsPage> self = this;
    auto finish = [self, race](bool ok) {
        if (race->settled || !self)
            return;
        race->settled = true;
        self->endRefresh(ok);
    };
    // The time-out counts as a failure; the load itself goes on.
    QTimer::singleShot(pullTimeoutMs, this, [finish] { finish(false); });
    bool ok = false;
    try {
        ok = co_await load(true);
    } catch (...) {
        ok = false;
    }
    if (*alive)
        finish(ok);
}

void MomentsPage::endRefresh(bool ok)
{
    const QString text
        = lg(ok ? QStringLiteral("Refresh completed") : QStringLiteral("Refresh failed"));
    m_view->setRefreshText(text);
    m_refreshLabel->setText(text);
    m_refreshLabel->adjustSize();
    // Comes after adjustSize, as the centring uses the new width: a page 400 wide with a label of
    // 120 gives x = 140.
    m_refreshLabel->move((width() - m_refreshLabel->width()) / 2, MomentTopBar::kBarHeight + 8);
    m_refreshLabel->show();
    m_refreshLabel->raise();
    m_refreshHide.start(1500);
}

QCoro::Task<> MomentsPage::loadHeaderUser()
{
    const auto alive = m_alive;
    try {
        const ResponseMap res = co_await FriendApi::friendInfo(m_target);
        if (!*alive)
            co_return;
        if (const auto data = apiStringKeyedMap(res.data())) {
            m_headerUser = *data;
            m_view->setHeaderUser(m_headerUser, m_ownFeed);
        }
    } catch (...) {
    }
}

// Fetches one moment again and swaps its record in the model instead of loading the feed anew. On
// an error, or an answer that is no map, the old card stays.
QCoro::Task<> MomentsPage::refreshSingleMoment(qint64 id)
{
    if (id <= 0)
        co_return;
    const auto alive = m_alive;
    try {
        const ResponseMap res = co_await MomentApi::getMomentDetail(id);
        if (!*alive)
            co_return;
        const QVariant data = res.data();
        if (data.typeId() != QMetaType::QVariantMap)
            co_return;
        m_view->feedModel()->replaceFirst(id, data.toMap());
    } catch (...) {
    }
}

// Taking out the last row has to bring up the empty row, hence the sync.
void MomentsPage::removeMoment(qint64 id)
{
    m_view->feedModel()->removeAll(id);
    syncFixedRows();
}

QCoro::Task<> MomentsPage::openMomentDetail(QVariant value)
{
    const qint64 id = MomentRecord::idOf(QVariantMap { { QStringLiteral("id"), value } });
    if (id <= 0)
        co_return;
    const auto alive = m_alive;
    const QString route = MomentRecord::routeWith(
        QStringLiteral("/pages/moment_detail"), QStringLiteral("moment_id"), QString::number(id));
    const QVariant result = co_await AppRouter::navigateTo(route);
    // True: the moment was deleted there, so a fetch of it would fail and leave
    // the card.
    if (*alive && result.typeId() == QMetaType::Bool && result.toBool())
        removeMoment(id);
}

QCoro::Task<> MomentsPage::toPublish()
{
    const auto alive = m_alive;
    const QVariant result = co_await AppRouter::navigateTo(QStringLiteral("/pages/moment_publish"));
    if (*alive && result.typeId() == QMetaType::Bool && result.toBool())
        co_await load(true);
}

QCoro::Task<> MomentsPage::showUnreadInteractionsSheet()
{
    const auto alive = m_alive;
    // A moment deleted on the detail page opened from a row leaves this list too.
    QPointer<MomentsPage> self = this;
    auto *sheet = new MomentInteractionsListSheet([self](qint64 id) {
        if (id > 0 && self)
            detached(self->openMomentDetail(id), "moments", "open moment");
    });
    // The row callback starts the detail page detached, so it does not hold up this wait. The
    // banner is cleared when the wait ends, whether or not a row was opened.
    co_await UI::widgetPopup(sheet, true);
    if (*alive)
        m_view->setBannerCount(0);
}

// An id enters m_seenIds once and stays there, so a card that scrolls back is not reported again.
// A newly seen card restarts the timer, and the batch goes out after a pause of seenDebounceMs.
void MomentsPage::onCardVisible(const QVariantMap &moment, qreal fraction)
{
    if (!m_ownFeed || fraction < kSeenFraction)
        return;
    const qint64 id = parsedId(moment.value(QStringLiteral("id")));
    if (id <= 0 || m_seenIds.contains(id))
        return;
    m_seenIds.insert(id);
    m_pendingSeen.append({ id, moment });
    m_seenTimer.start(seenDebounceMs);
}

void MomentsPage::flushSeen()
{
    if (m_pendingSeen.isEmpty())
        return;
    QVariantList batch;
    for (const auto &[id, moment] : std::as_const(m_pendingSeen)) {
        batch.append(moment);
        m_handed.append(id);
    }
    m_pendingSeen.clear();
    detached(MomentUnreadController::instance().markSeenForDisplayedMomentsBatch(batch), "moments",
        "seen");
}

// The record and the hit are taken by value because the coroutine can outlive the signal that
// brought them. The handlers copy the record for the same reason.
QCoro::Task<> MomentsPage::onCardTapped(QVariantMap m, MomentCardLayout::Hit hit)
{
    MomentActions::TapHandlers handlers;
    handlers.openBody = [this, m] { return openMomentDetail(m.value(QStringLiteral("id"))); };
    handlers.like = [this, m] { return toggleLike(m); };
    handlers.comment = [this, m](std::optional<QVariantMap> target) { return comment(m, target); };
    handlers.remove = [this, m] { return deleteMoment(m); };
    handlers.deleteComment = [this, m](QVariantMap c) { return deleteComment(m, c); };
    co_await MomentActions::onTapped(m, hit, std::move(handlers));
}

QCoro::Task<> MomentsPage::toggleLike(QVariantMap m)
{
    const auto alive = m_alive;
    QCoro::Task<bool> liked = MomentActions::toggleLike(m.value(QStringLiteral("id")));
    // The operands are evaluated from left to right, so the flag is read after the wait, when the
    // page may be gone.
    if (co_await liked && *alive)
        co_await refreshSingleMoment(MomentRecord::idOf(m));
}

QCoro::Task<> MomentsPage::comment(QVariantMap m, std::optional<QVariantMap> target)
{
    const auto alive = m_alive;
    QCoro::Task<bool> sent = MomentActions::comment(m.value(QStringLiteral("id")), target, alive);
    if (co_await sent && *alive)
        co_await refreshSingleMoment(MomentRecord::idOf(m));
}

QCoro::Task<> MomentsPage::deleteComment(QVariantMap m, QVariantMap c)
{
    const auto alive = m_alive;
    QCoro::Task<bool> deleted = MomentActions::deleteComment(c, alive);
    if (co_await deleted && *alive)
        co_await refreshSingleMoment(MomentRecord::idOf(m));
}

// A deleted moment cannot be fetched again, so its card is removed instead of refreshed.
QCoro::Task<> MomentsPage::deleteMoment(QVariantMap m)
{
    const auto alive = m_alive;
    QCoro::Task<bool> deleted = MomentActions::deleteMoment(m.value(QStringLiteral("id")), alive);
    if (co_await deleted && *alive)
        removeMoment(MomentRecord::idOf(m));
}

// A tap on the person opens a profile page, the viewer's own or the target's. A tap on the
// background changes the cover on the own feed; on another's it opens the cover image, if there is
// one.
QCoro::Task<> MomentsPage::onHeaderTapped(MomentFeedView::HeaderPart part)
{
    if (part == MomentFeedView::HeaderPart::person) {
        if (m_ownFeed)
            co_await AppRouter::navigateTo(QStringLiteral("/pages/myinfo"));
        else if (!m_target.isEmpty()) {

            const QString route = MomentRecord::routeWith(
                QStringLiteral("/pages/info"), QStringLiteral("user_id"), m_target);

            co_await AppRouter::navigateTo(route);
        }
        co_return;
    }
    if (part != MomentFeedView::HeaderPart::background)
        co_return;
    if (m_ownFeed) {
        co_await changeCover();
        co_return;
    }
    const QString cover = MomentFeedDelegate::coverUrl(m_headerUser);
    if (!cover.isEmpty()) {
        const QStringList urls { cover };
        co_await MomentMedia::viewImages(urls, 0);
    }
}

QCoro::Task<> MomentsPage::changeCover()
{
    const auto alive = m_alive;
    const QVariantMap crop { { QStringLiteral("width"), 800 }, { QStringLiteral("height"), 300 } };
    const QVariantMap options { { QStringLiteral("count"), 1 }, { QStringLiteral("crop"), crop } };
    const QStringList paths = co_await FileAction::chooseImage(options);
    if (!*alive || paths.isEmpty())
        co_return;
    UI::showLoading();
    try {
        const ResponseMap res = co_await UserApi::uploadUserCover(paths.first());
        UI::hideLoading();
        const QString url = apiText(
            apiStringKeyedMap(res.data()).value_or(QVariantMap()).value(QStringLiteral("file")));
        if (url.isEmpty() || !*alive)
            co_return;
        // The header takes the new cover before the user data is updated, so it does not wait for
        // that call.
        m_headerUser.insert(QStringLiteral("cover"), url);
        m_view->setHeaderUser(m_headerUser, m_ownFeed);
        co_await UserAction::updateUserData(QStringLiteral("cover"), url);
    } catch (...) {
        UI::hideLoading();
    }
}
