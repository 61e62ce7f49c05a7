/*
 * Shows one moment on a body stacked from three widgets: a spinner, a scrolled card and an error
 * text. load() fetches the record, and showState() raises the widget that m_loading, m_error and
 * m_moment call for. A tap on the card goes through onTapped(), which hands the page's own
 * coroutines to MomentActions as handlers; a like, a comment or a deleted comment ends in another
 * load(), a deleted moment in close(). Code that runs on after a wait holds a copy of m_alive,
 * cleared by the destructor, and tests it before it touches the page.
 */
#include "moments/detail/moment_detail_page.h"

#include "foundation/api/moment_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/arc_spinner.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "moments/api/moment_helpers.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/card/moment_actions.h"
#include "moments/card/moment_card_look.h"
#include "moments/card/moment_media.h"
#include "moments/card/moment_record.h"
#include "moments/detail/moment_detail_card.h"
#include "moments/unread/moment_unread_controller.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget *loadingSpinner(QWidget *parent)
{
    ArcSpinner::Style style;
    style.diameter = r(56);
    return new ArcSpinner(style, parent);
}

} // namespace

MomentDetailPage::MomentDetailPage(qint64 momentId, QWidget *parent)
    : QWidget(parent)
    , m_id(momentId)
{
    setObjectName(QStringLiteral("momentDetailPage"));
    setWindowTitle(lg(QStringLiteral("Moment detail")));
    QVBoxLayout *column
        = PageFrame(this, PageFrame::Options().background(AppTheme::current().pageBackground))
              .column;
    auto *body = new QWidget(this);
    m_stack = new QStackedLayout(body);
    m_spinner = loadingSpinner(body);
    m_stack->addWidget(m_spinner);
    m_scroll = PageFrame::bareScroll(body);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget(m_scroll);
    holder->setAutoFillBackground(false);
    auto *inset = new QVBoxLayout(holder);
    const int pad = ri(Global::pagePadding);
    inset->setContentsMargins(pad, pad / 2, pad, pad);
    m_card = new MomentDetailCard(holder);
    inset->addWidget(m_card);
    // The stretch takes the spare height, so a short card stays at the top instead of being spread
    // over the page.
    inset->addStretch(1);
    m_scroll->setWidget(holder);
    m_stack->addWidget(m_scroll);
    m_errorLabel = new QLabel(body);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setObjectName(QStringLiteral("momentDetailError"));
    QFont f;
    f.setPixelSize(spi(30));
    m_errorLabel->setFont(f);
    QPalette ep = m_errorLabel->palette();
    ep.setColor(QPalette::WindowText, MomentCardLook::grey());
    m_errorLabel->setPalette(ep);
    m_stack->addWidget(m_errorLabel);
    column->addWidget(body, 1);

    connect(m_card, &MomentDetailCard::tapped, this,
        [this](MomentCardLayout::Hit hit) { detached(onTapped(hit), "moment detail", "action"); });
    connect(m_card, &MomentDetailCard::commentLongPressed, this, [this](int i) {
        if (!m_moment)
            return;
        // value() yields an empty variant for an index outside the list, so a stale index ends up
        // as an empty map and not as an out-of-range access.
        const QVariantMap c = MomentRecord::comments(*m_moment).value(i).toMap();
        if (MomentCardLayout::isOwnComment(c, viewerMomentUserDataId().value_or(QString())))
            detached(deleteComment(c), "moment detail", "delete comment");
    });

    if (m_id > 0) {
        detached(load(), "moment detail", "load");
    } else {
        // Nothing to ask the service for: the page says so and goes on the next
        // turn.
        const auto alive = m_alive;
        // The zero timer fires from the event loop, after the constructor has returned, so whoever
        // creates the page can place it before close() looks for a navigator. Both fields must be
        // set before showState(), which reads them through shown().
        QTimer::singleShot(0, this, [this, alive] {
            if (!*alive)
                return;
            m_loading = false;
            m_error = lg(QStringLiteral("Load failed"));
            showState();
            UI::toast(lg(QStringLiteral("Load failed")));
            close({});
        });
    }
    // With an id of zero or less this shows the spinner, because m_loading starts as true and the
    // timer above has not fired yet.
    showState();
}

// The flag is shared, so coroutines that outlive the page can still read their copy and find false
// there.
MomentDetailPage::~MomentDetailPage()
{
    *m_alive = false;
}

// Loading outranks an error, and an error outranks a moment already held. After a first success
// and a failed reload, m_moment still has the old record but the answer is "error".
QString MomentDetailPage::shown() const
{
    if (m_loading)
        return QStringLiteral("spinner");
    return !m_error && m_moment ? QStringLiteral("card") : QStringLiteral("error");
}

QString MomentDetailPage::errorText() const
{
    return m_error.value_or(lg(QStringLiteral("Load failed")));
}

void MomentDetailPage::showState()
{
    const QString state = shown();
    if (state == QLatin1String("spinner")) {
        m_stack->setCurrentWidget(m_spinner);
    } else if (state == QLatin1String("card")) {
        // The "card" state implies that m_moment is set, so it can be dereferenced here.
        m_card->setMoment(
            *m_moment, isMyMoment(*m_moment), viewerMomentUserDataId().value_or(QString()));
        m_stack->setCurrentWidget(m_scroll);
    } else {
        m_errorLabel->setText(errorText());
        m_stack->setCurrentWidget(m_errorLabel);
    }
}

// Without a navigator, or with nothing to pop, the page stays open and the result is dropped.
void MomentDetailPage::close(const QVariant &result)
{
    if (MyNavigator *nav = MyNavigator::of(this); nav && nav->canPop())
        nav->pop(result);
}

// The old m_moment is kept during a reload and replaced only when a usable reply is in.
QCoro::Task<> MomentDetailPage::load()
{
    const auto alive = m_alive;
    m_loading = true;
    m_error.reset();
    showState();
    try {
        const ResponseMap res = co_await MomentApi::getMomentDetail(m_id);
        // The page may have been destroyed during the wait. Until this test has passed, only
        // locals of the coroutine may be used, no members.
        if (!*alive)
            co_return;
        // A reply whose data is not a map counts as a failure too: it throws nothing, skips the
        // block below and reaches the error lines at the end.
        const auto data = res.data().typeId() == QMetaType::QVariantMap
            ? apiStringKeyedMap(res.data())
            : std::nullopt;
        if (data) {
            m_moment = *data;
            m_loading = false;
            showState();
            const QVariantMap seen = *data;
            // Marking as seen waits for the next turn, after the card has been raised. It works on
            // its own copy of the record, so a reload in between cannot change what gets marked.
            QTimer::singleShot(0, this, [seen, alive] {
                if (*alive)
                    detached(MomentUnreadController::instance().markSeenForDisplayedMoment(seen),
                        "moment detail", "seen");
            });
            co_return;
        }
    } catch (...) {
        // An exception can also arrive after the page has gone, so the flag is tested on this path
        // as well.
        if (!*alive)
            co_return;
    }
    m_error = lg(QStringLiteral("Load failed"));
    m_loading = false;
    showState();
}

QCoro::Task<> MomentDetailPage::onTapped(MomentCardLayout::Hit hit)
{
    if (!m_moment)
        co_return;
    MomentActions::TapHandlers handlers;
    // The handlers only add what the page itself must do afterwards, a reload or a close; which of
    // them a hit leads to is decided in MomentActions.
    handlers.like = [this] { return toggleLike(); };
    handlers.comment = [this](std::optional<QVariantMap> target) { return comment(target); };
    handlers.remove = [this] { return deleteMoment(); };
    handlers.deleteComment = [this](QVariantMap c) { return deleteComment(c); };
    co_await MomentActions::onTapped(*m_moment, hit, std::move(handlers));
}

QCoro::Task<> MomentDetailPage::comment(std::optional<QVariantMap> target)
{
    if (!m_moment)
        co_return;
    const auto alive = m_alive;
    QCoro::Task<bool> sent
        = MomentActions::comment(m_moment->value(QStringLiteral("id")), target, alive);
    // The order matters: the flag is read after the wait, when it tells whether the page is still
    // there. A false result leaves the card as it is, with no reload.
    if (co_await sent && *alive)
        co_await load();
}

// The comment is taken by value, so the coroutine keeps its own copy while it is suspended,
// whatever happens to the list it came from.
QCoro::Task<> MomentDetailPage::deleteComment(QVariantMap c)
{
    const auto alive = m_alive;
    QCoro::Task<bool> deleted = MomentActions::deleteComment(c, alive);
    if (co_await deleted && *alive)
        co_await load();
}

QCoro::Task<> MomentDetailPage::deleteMoment()
{
    if (!m_moment)
        co_return;
    const auto alive = m_alive;
    QCoro::Task<bool> deleted
        = MomentActions::deleteMoment(m_moment->value(QStringLiteral("id")), alive);
    // There is no record left to reload, so this is the one action that leaves the page.
    if (co_await deleted && *alive)
        close(true);
}

QCoro::Task<> MomentDetailPage::toggleLike()
{
    if (!m_moment)
        co_return;
    const auto alive = m_alive;
    QCoro::Task<bool> liked = MomentActions::toggleLike(m_moment->value(QStringLiteral("id")));
    // The held record is not edited here; the new like state reaches the card with the reloaded
    // moment.
    if (co_await liked && *alive)
        co_await load();
}
