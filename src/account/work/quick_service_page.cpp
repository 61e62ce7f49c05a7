/*
 * Shows the user's mini-apps in two parts: a horizontal strip filled by getUsedData and a paged
 * column of cards filled through getData. getList starts the column over from cursor "0", at
 * construction and from the search box, while loadMore continues from the last row held when the
 * view nears its end. Both share m_cursor, m_generation and m_fetching, which decide where a page
 * starts, whether its answer still counts and whether another may be asked for. A changed list is
 * shown by rebuild, which replaces the whole body, while the footer label lives outside it and is
 * changed by setFooter.
 */
#include "account/work/quick_service_page.h"

#include "account/work/network_picture.h"
#include "foundation/api/mp_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/no_data.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/styled_label.h"
#include "shell/components/text_limit_display.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const QString kFallbackLogo = QStringLiteral("assets/images/mini_program.png");

QLabel *plain(const QString &text, const TextStyle &style)
{
    QLabel *l = styledLabel(text, style);
    // An explicit minimum overrides the label's own size hint, so a layout may squeeze a long text
    // instead of letting it widen the page.
    l->setMinimumWidth(1);
    return l;
}

// A white rounded card behind its children.
void paintCard(QPainter &p, const QRectF &box)
{
    QPainterPath path;
    path.addRoundedRect(box, r(20), r(20));
    p.fillPath(path, Qt::white);
}

// Watches the list's viewport: a wheel turned down at the end of a list that cannot move
// further still asks for more.
class EndWheel : public QObject {
public:
    // The scroll area is the parent, so the filter is deleted with it and m_area cannot outlive
    // its target.
    EndWheel(QScrollArea *area, std::function<void()> atEnd)
        : QObject(area)
        , m_area(area)
        , m_atEnd(std::move(atEnd))
    {
        area->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::Wheel && static_cast<QWheelEvent *>(e)->angleDelta().y() < 0) {
            QScrollBar *bar = m_area->verticalScrollBar();
            // A list shorter than the viewport has value 0 and maximum 0, so 0 >= 0 holds and the
            // turn counts, although the bar never emits valueChanged.
            if (bar->value() >= bar->maximum())
                m_atEnd();
        }
        // The event is only observed; returning true would stop the list from scrolling.
        return false;
    }

private:
    QScrollArea *m_area;
    std::function<void()> m_atEnd;
};

} // namespace

QuickServicePage::QuickServicePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("quickServicePage"));
    const AppTheme &theme = AppTheme::current();
    QuilSearchBox::Options search;
    search.showCancel = false;
    // The search box keeps the callbacks, so they hold a guarded pointer and do nothing once the
    // page is gone.
    QPointer<QuickServicePage> self(this);
    auto reload = [self](const QString &) {
        if (self)
            detached(self->getList(), "quick_service", "search reload");
    };
    m_search = new QuilSearchBox(reload, reload, search);
    const PageFrame frame(this,
        PageFrame::Options()
            .background(theme.pageBackground)
            .barColor(theme.pageBackground)
            .borderless()
            .title(lg(QStringLiteral("Quick service")))
            .header(m_search)
            .scroll(PageFrame::ScrollFill::body));
    m_scroll = frame.scroll;
    m_host = frame.list;
    const int pad = ri(Global::pagePadding);
    m_host->setContentsMargins(pad, 0, pad, 0);
    m_footerLabel = new QLabel;
    m_footerLabel->setObjectName(QStringLiteral("quickFooter"));
    m_footerLabel->setAlignment(Qt::AlignCenter);
    m_footerLabel->setFont(theme.bodyMedium.font());
    m_footerLabel->setFixedHeight(ri(80));
    m_host->addWidget(m_footerLabel);
    // Needs the label to exist, since setFooter writes its text straight away.
    setFooter(Footer::idle);

    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        // Loading starts before the very end: with a maximum of 1000 and a zone of 100 pixels, any
        // value from 900 on asks for a page. The many calls this makes while scrolling are held
        // back by the checks in loadMore.
        if (value >= bar->maximum() - ri(kLoadZone))
            loadMore();
    });
    // Covers the turns that leave the bar where it is and so never reach the handler above. The
    // object belongs to the scroll area, hence no delete here.
    new EndWheel(m_scroll, [this] { loadMore(); });

    rebuild();
    // The two loads are independent: each rebuilds the page when its own answer comes, and a
    // failure of one leaves the other's part intact.
    detached(getUsedData(), "quick_service", "commonly used");
    detached(getList(), "quick_service", "first page");
}

QString QuickServicePage::linkOf(const QVariantMap &app)
{
    return QStringLiteral("#mp://") + VariantText::textOf(app.value(QStringLiteral("title")))
        + QLatin1Char('/') + VariantText::textOf(app.value(QStringLiteral("id")));
}

QString QuickServicePage::footerText(Footer state)
{
    switch (state) {
    case Footer::idle:
    case Footer::loadComplete:
        return lg(QStringLiteral("Pull up to load more"));
    case Footer::armed:
        return lg(QStringLiteral("Release to load more"));
    case Footer::loading:
        return lg(QStringLiteral("Loading..."));
    case Footer::noMoreData:
        return {};
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new state is left out.
    return {};
}

QCoro::Task<> QuickServicePage::getUsedData()
{
    // The page may be destroyed during the wait while the coroutine goes on, so members may be
    // touched afterwards only if this pointer is still set.
    QPointer<QuickServicePage> self(this);
    try {
        const ResponseMap res = co_await MpApi::getMyAppCommonly();
        if (!self)
            co_return;
        const QVariant data = res.data();
        // Anything other than a list counts as empty, and rebuild then leaves out both the heading
        // and the strip.
        m_commonly = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
        rebuild();
    } catch (const std::exception &e) {
        // No member is touched here, so no check of self is needed; the strip keeps what it had.
        qWarning().noquote() << "[quick_service] commonly used:" << e.what();
    }
}

QCoro::Task<> QuickServicePage::getList()
{
    QPointer<QuickServicePage> self(this);
    // Must rise before getData takes its copy, or the new fetch would count as outdated and an
    // older one as current.
    ++m_generation;
    m_loading = true;
    // "0" is also what getData recognises as the first page, which replaces the rows instead of
    // adding to them.
    m_cursor = QStringLiteral("0");
    // Shows the loading form of the empty view; rows from before the reload stay visible until the
    // new ones arrive.
    rebuild();
    co_await getData();
    if (!self)
        co_return;
    // Also reached after a failed request, because getData catches the exception itself.
    m_loading = false;
    rebuild();
}

void QuickServicePage::loadMore()
{
    // One page at a time, so no page is asked for twice.
    if (m_followed.isEmpty() || m_fetching > 0 || m_footer == Footer::noMoreData)
        return;
    // The service continues after the row with this data_id. The cursor has to be set before
    // getData is called, which reads it at its start.
    m_cursor = VariantText::textOf(m_followed.constLast().toMap().value(QStringLiteral("data_id")));
    setFooter(Footer::loading);
    detached(getData(), "quick_service", "load more");
}

QCoro::Task<> QuickServicePage::getData()
{
    QPointer<QuickServicePage> self(this);
    const quint64 generation = m_generation;
    const bool firstPage = m_cursor == QLatin1String("0");
    // A count and not a flag, because a reload may start while a page is still loading: the count
    // goes to 2, the outdated answer brings it to 1, and loadMore stays blocked until the reload
    // is done.
    ++m_fetching;
    try {
        const ResponseMap res = co_await MpApi::getMyAppFavorite(m_cursor, kPageSize);
        if (!self)
            co_return;
        // Comes before the generation check so that a dropped answer gives back its count too;
        // otherwise loadMore would stay blocked for good.
        --m_fetching;
        // A later reload superseded this fetch: its rows would land in the wrong list.
        if (generation != m_generation)
            co_return;
        const QVariant data = res.data();
        const QVariantList rows
            = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
        if (firstPage)
            m_followed.clear();
        m_followed.append(rows);
        rebuild();
        // A full page of 40 means there may be more, while 39 rows end the list. If the last page
        // has exactly 40, one more request brings 0 rows and ends it then.
        setFooter(rows.size() >= kPageSize ? Footer::loadComplete : Footer::noMoreData);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[quick_service] followed apps:" << e.what();
        if (!self)
            co_return;
        --m_fetching;
        // Not noMoreData, so the next scroll or wheel turn can try again; the rows are unchanged
        // and give the same cursor.
        if (generation == m_generation)
            setFooter(Footer::loadComplete);
    }
}

void QuickServicePage::setFooter(Footer state)
{
    // The state is more than display: loadMore refuses to run while it is noMoreData.
    m_footer = state;
    m_footerLabel->setText(footerText(state));
}

void QuickServicePage::rebuild()
{
    // Renews m_body and returns its layout. The body is filled first and put into m_host at the
    // end.
    QVBoxLayout *list = PageFrame::renewBody(m_host, m_body, QStringLiteral("quickBody"));
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(ri(20));
    const AppTheme &theme = AppTheme::current();
    // The link is copied into the returned callback, since the app map lives only for one turn of
    // the loops below.
    auto open = [](const QVariantMap &app) {
        const QString link = linkOf(app);
        return [link] { AppRouter::navigateTo(link); };
    };

    if (!m_commonly.isEmpty()) {
        auto *heading = plain(lg(QStringLiteral("Commonly apps")), theme.titleMedium);
        heading->setObjectName(QStringLiteral("commonlyHeading"));
        list->addWidget(heading);
        auto *strip = new QScrollArea;
        strip->setObjectName(QStringLiteral("commonlyRow"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setWidgetResizable(true);
        strip->viewport()->setAutoFillBackground(false);
        auto *tiles = new QWidget;
        tiles->setAutoFillBackground(false);
        auto *row = new QHBoxLayout(tiles);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(ri(30));
        for (const QVariant &v : std::as_const(m_commonly)) {
            const QVariantMap app = v.toMap();
            auto *tile = new QWidget;
            tile->setFixedWidth(ri(120));
            auto *col = new QVBoxLayout(tile);
            col->setContentsMargins(0, 0, 0, 0);
            col->setSpacing(ri(10));
            col->addWidget(
                new NetworkPicture(VariantText::textOf(app.value(QStringLiteral("logo"))),
                    QSize(ri(90), ri(90)), NetworkPicture::Fit::fixedSize, kFallbackLogo),
                0, Qt::AlignHCenter);
            // Created empty because the text must be cut to the tile's width using the font the
            // label really has.
            QLabel *name = plain({}, theme.titleSmall);
            name->setAlignment(Qt::AlignHCenter);
            const QString text = VariantText::textOf(app.value(QStringLiteral("name")));
            name->setText(name->fontMetrics().elidedText(text, Qt::ElideRight, ri(120)));
            col->addWidget(name);
            auto *button = new QuilButtonWidget(tile, open(app));
            button->setObjectName(QStringLiteral("commonlyTile"));
            row->addWidget(button);
        }
        row->addStretch(1);
        strip->setWidget(tiles);
        // Measured after all tiles are in, since the strip's height comes from their size hint.
        strip->setFixedHeight(tiles->sizeHint().height() + ri(20));
        list->addWidget(strip);
    }

    auto *heading = plain(lg(QStringLiteral("Followed apps")), theme.titleMedium);
    heading->setObjectName(QStringLiteral("followedHeading"));
    list->addWidget(heading);
    if (m_followed.isEmpty()) {
        auto *empty = new NoData(m_loading);
        empty->setObjectName(QStringLiteral("followedEmpty"));
        list->addWidget(empty);
    } else {
        for (const QVariant &v : std::as_const(m_followed)) {
            const QVariantMap app = v.toMap();
            auto *card = new PaintedBox(paintCard);
            auto *row = new QHBoxLayout(card);
            row->setContentsMargins(ri(30), ri(24), ri(30), ri(24));
            row->setSpacing(ri(24));
            row->addWidget(
                new NetworkPicture(VariantText::textOf(app.value(QStringLiteral("logo"))),
                    QSize(ri(90), ri(90)), NetworkPicture::Fit::fixedSize, kFallbackLogo),
                0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(ri(8));
            QLabel *title = plain({}, theme.titleMedium);
            title->setObjectName(QStringLiteral("followedTitle"));
            title->setText(VariantText::textOf(app.value(QStringLiteral("title"))));
            texts->addWidget(title);
            TextLimitDisplay::Style style;
            style.font = theme.bodyMedium.font();
            style.color = theme.bodyMedium.color;
            texts->addWidget(new TextLimitDisplay(
                VariantText::textOf(app.value(QStringLiteral("desc"))), 2, style, theme.primary,
                lg(QStringLiteral("Expand")), lg(QStringLiteral("Fold"))));
            row->addLayout(texts, 1);
            auto *button = new QuilButtonWidget(card, open(app));
            button->setObjectName(QStringLiteral("followedRow"));
            button->setHoverHighlight(false);
            list->addWidget(button);
        }
    }
    // Index 0 keeps the body above the footer label, which stays in m_host across rebuilds.
    m_host->insertWidget(0, m_body);
    m_body->show();
}
