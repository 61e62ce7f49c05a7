/*
 * Runs a web page inside the app on an engine that WebViewLoader supplies. The constructor builds
 * the bar, the content area and the arrows, then hands the engine a set of callbacks; from there
 * the engine drives the page, reporting progress, titles, errors and history, and asking before
 * each navigation. The callbacks store what they hear in members, and the refresh methods carry it
 * over to the widgets. Without an engine m_view stays null and a label takes the page's place, so
 * code that uses the view checks it first.
 */
#include "account/web/web_view_page.h"

#include "account/web/web_view_loader.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "platform/system_launcher.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/share_action_sheet.h"
#include "shell/components/sheet_button.h"
#include "shell/page_frame.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// A glyph drawn in the bar's colour: the close cross, the more dots, the history chevrons.
class Glyph : public QWidget {
public:
    enum class Kind { close, more, back, forward };
    Glyph(Kind kind, qreal size)
        : m_kind(kind)
    {
        // The 8 extra pixels are the 4 on each side that paintEvent takes off again, room for the
        // round line ends: a size of 28 makes a widget of 36 with a 28 pixel drawing box.
        setFixedSize(qRound(size) + 8, qRound(size) + 8);
    }
    void setColor(QColor c)
    {
        m_color = c;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(4, 4, -4, -4);
        p.setPen(QPen(m_color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF c = box.center();
        const qreal h = box.width() / 2;
        switch (m_kind) {
        case Kind::close:
            p.drawLine(box.topLeft(), box.bottomRight());
            p.drawLine(box.topRight(), box.bottomLeft());
            break;
        case Kind::more:
            p.setBrush(m_color);
            p.setPen(Qt::NoPen);
            // Three dots on the middle line, at -0.7, 0 and +0.7 of half the box width: in a box
            // of 28 they sit 9.8 pixels apart.
            for (int i = -1; i <= 1; ++i)
                p.drawEllipse(QPointF(c.x() + i * h * 0.7, c.y()), 1.6, 1.6);
            break;
        case Kind::back:
            p.drawPolyline(QPolygonF({ QPointF(c.x() + h * 0.3, c.y() - h * 0.6),
                QPointF(c.x() - h * 0.3, c.y()), QPointF(c.x() + h * 0.3, c.y() + h * 0.6) }));
            break;
        case Kind::forward:
            p.drawPolyline(QPolygonF({ QPointF(c.x() - h * 0.3, c.y() - h * 0.6),
                QPointF(c.x() + h * 0.3, c.y()), QPointF(c.x() - h * 0.3, c.y() + h * 0.6) }));
            break;
        }
    }

private:
    Kind m_kind;
    QColor m_color = Qt::black;
};

// A theme may leave this colour invalid; black then keeps the glyphs visible.
QColor indicatorColor()
{
    const QColor c = AppTheme::current().navBarIndicator;
    return c.isValid() ? c : QColor(Qt::black);
}

constexpr QRgb kDark = 0xFF222222;
constexpr QRgb kGrey = 0xFFBDBDBD;

} // namespace

WebViewPage::Navigation WebViewPage::decide(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")
        || scheme == QLatin1String("about"))
        return Navigation::load;
    // Local files, the engine's own pages and script or inline addresses would run with the
    // page's rights: they go nowhere.
    if (scheme.isEmpty() || scheme == QLatin1String("file") || scheme == QLatin1String("chrome")
        || scheme == QLatin1String("data") || scheme == QLatin1String("javascript")
        || scheme == QLatin1String("qrc"))
        return Navigation::refuse;
    return Navigation::handOver;
}

// What counts is whether a title is present, not whether it has text: an empty route title still
// wins and leaves the bar blank.
QString WebViewPage::titleOf(
    const std::optional<QString> &routeTitle, const std::optional<QString> &reported)
{
    if (routeTitle)
        return *routeTitle;
    if (reported)
        return *reported;
    return lg(QStringLiteral("Web"));
}

WebViewPage::WebViewPage(std::optional<QString> url, std::optional<QString> title, QWidget *parent)
    : QWidget(parent)
    , m_address(std::move(url))
    , m_routeTitle(std::move(title))
{
    setObjectName(QStringLiteral("webViewPage"));

    auto *closeGlyph = new Glyph(Glyph::Kind::close, r(22) + 6);
    closeGlyph->setColor(indicatorColor());
    m_close = new QuilButtonWidget(closeGlyph, [this] {
        if (auto *nav = MyNavigator::of(this))
            nav->maybePop();
    });
    m_close->setObjectName(QStringLiteral("webClose"));
    auto *moreGlyph = new Glyph(Glyph::Kind::more, r(22) + 6);
    moreGlyph->setColor(indicatorColor());
    m_more = new QuilButtonWidget(moreGlyph, [this] { onTapMoreBtn(); });
    m_more->setObjectName(QStringLiteral("webMore"));
    const PageFrame frame(
        this, PageFrame::Options().background(Qt::white).leading(m_close).trailing(m_more));
    m_navigation = frame.navigation;
    QVBoxLayout *column = frame.column;
    m_content = new QWidget;
    auto *contentLayout = new QVBoxLayout(m_content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_content, 1);

    m_arrows = new QWidget;
    m_arrows->setObjectName(QStringLiteral("webArrows"));
    auto *arrowRow = new QHBoxLayout(m_arrows);
    arrowRow->setContentsMargins(0, ri(10), 0, ri(10));
    arrowRow->setSpacing(ri(120));
    arrowRow->addStretch(1);
    m_back = new QuilButtonWidget(new Glyph(Glyph::Kind::back, r(40)), [this] {
        if (m_view && m_canGoBack)
            m_view->goBack();
    });
    m_back->setObjectName(QStringLiteral("webBack"));
    m_forward = new QuilButtonWidget(new Glyph(Glyph::Kind::forward, r(40)), [this] {
        if (m_view && m_canGoForward)
            m_view->goForward();
    });
    m_forward->setObjectName(QStringLiteral("webForward"));
    arrowRow->addWidget(m_back);
    arrowRow->addWidget(m_forward);
    arrowRow->addStretch(1);
    column->addWidget(m_arrows);
    m_arrows->hide();

    // The bar is a child of m_content but not in its layout, so it floats over the page and takes
    // no height from it; placeBar sets its geometry.
    m_bar = new QProgressBar(m_content);
    m_bar->setObjectName(QStringLiteral("webProgress"));
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar{border:0;background:transparent}"
                                        "QProgressBar::chunk{background:%1}")
                             .arg(AppTheme::current().primary.name()));

    WebViewRequest request;
    // A route without an address gives an empty QUrl.
    request.url = QUrl(m_address.value_or(QString()));
    request.headers = { { "Referer", "H5 Referer" } };
    WebViewSettings settings;
    settings.applicationName = kApplicationName;
    settings.javaScript = true;
    // The engine may call back after the page is gone. The callbacks hold this guarded pointer,
    // which turns null then, instead of a bare this.
    QPointer<WebViewPage> self(this);
    WebViewEvents events;
    events.progressChanged = [self](int p) {
        if (!self)
            return;
        // Reports outside 0 to 100 are clamped: 130 counts as 100, which makes m_progress 1.0 and
        // hides the bar. A later report below 100 shows it again.
        self->m_progress = qBound(0, p, 100) / 100.0;
        self->m_bar->setValue(qBound(0, p, 100));
        self->m_bar->setVisible(self->m_progress < 1.0);
    };
    // A missing title is stored as empty text, not as no title, so the bar goes blank and does not
    // fall back to "Web".
    events.titleChanged = [self](std::optional<QString> t) {
        if (!self)
            return;
        self->m_reported = t.value_or(QString());
        self->refreshTitle();
    };
    // m_view is still null while create runs, so a stop reported that early is ignored.
    events.loadStopped = [self] {
        if (!self || !self->m_view)
            return;
        // A stop can follow an error; the error title must then outlast it, so the view's own
        // title is taken only when no failure is recorded. The mark is the translated text itself,
        // compared as a string.
        if (self->m_reported != lg(QStringLiteral("Load failed")))
            self->m_reported = self->m_view->title().value_or(QString());
        self->refreshTitle();
    };
    events.loadError = [self] {
        if (!self)
            return;
        self->m_reported = lg(QStringLiteral("Load failed"));
        self->refreshTitle();
    };
    events.historyChanged = [self] {
        if (self)
            self->askHistory();
    };
    // The answer tells the engine whether to go on. It depends on the target alone, so it is given
    // even when the page is already gone.
    events.acceptNavigation = [self](const QUrl &target) {
        const Navigation n = decide(target);
        if (n == Navigation::load) {
            // A new load starts with a fresh title; an error of the last one no longer holds.
            if (self && self->m_reported == lg(QStringLiteral("Load failed")))
                self->m_reported.reset();
            return true;
        }
        // The timer's context is qApp, not the page, so the launch still happens if the page
        // closes in the meantime.
        if (n == Navigation::handOver) {
            // The engine wants its answer now: the launch follows from the event loop.
            QTimer::singleShot(0, qApp, [target] { SystemLauncher::instance().openUrl(target); });
        }
        return false;
    };
    if (WebViewFactory *factory = WebViewLoader::factory()) {
        m_view = factory->create(request, settings, std::move(events));
        contentLayout->addWidget(m_view->widget());
    } else {
        auto *missing = new QLabel(lg(QStringLiteral("Load failed")));
        missing->setAlignment(Qt::AlignCenter);
        contentLayout->addWidget(missing);
    }
    // The view was added after the bar and would cover it.
    m_bar->raise();
    refreshTitle();
    refreshArrows();
}

WebViewPage::~WebViewPage() = default;

// True lets the page close; false means the tap was spent on one step back in the web history. The
// stored flag is checked first, then the view is asked again, since its history may have changed
// since the last report.
bool WebViewPage::willPop()
{
    if (!m_canGoBack || !m_view)
        return true;
    if (m_view->canGoBack()) {
        m_view->goBack();
        return false;
    }
    return true;
}

QString WebViewPage::shownTitle() const
{
    return titleOf(m_routeTitle, m_reported);
}

void WebViewPage::refreshTitle()
{
    m_navigation->setTitle(shownTitle());
}

// Copies the history state from the view into the flags that the arrows, their tap handlers and
// willPop read. They change nowhere else, so a missed history event would leave them stale.
void WebViewPage::askHistory()
{
    if (!m_view)
        return;
    m_canGoBack = m_view->canGoBack();
    m_canGoForward = m_view->canGoForward();
    refreshArrows();
}

// With no history either way the whole row disappears. With one direction open both arrows show,
// and the other is grey and disabled.
void WebViewPage::refreshArrows()
{
    m_arrows->setVisible(m_canGoBack || m_canGoForward);
    m_back->setEnabled(m_canGoBack);
    m_forward->setEnabled(m_canGoForward);
    // The cast is unchecked: it relies on the constructor giving both buttons a Glyph as their
    // child, so another child type would break it.
    static_cast<Glyph *>(m_back->child())->setColor(QColor(m_canGoBack ? kDark : kGrey));
    static_cast<Glyph *>(m_forward->child())->setColor(QColor(m_canGoForward ? kDark : kGrey));
}

void WebViewPage::resizeEvent(QResizeEvent *)
{
    placeBar();
}

// The bar spans the content's width at its top edge. At least 1 pixel is kept, because ri(2) could
// round down to 0 at a small scale.
void WebViewPage::placeBar()
{
    m_bar->setGeometry(0, 0, m_content->width(), qMax(1, ri(2)));
}

// Builds a new sheet on each call. The rows hold a guarded pointer to the page, so a tap after the
// page is gone does nothing.
ShareActionSheet *WebViewPage::onTapMoreBtn()
{
    QPointer<WebViewPage> self(this);
    ShareChannel first;
    first.items.append({ 8, lg(QStringLiteral("Open in browser")), {}, [self] {
                            if (self)
                                self->openInBrowser();
                        } });
    first.items.append({ 5, lg(QStringLiteral("Copy link")), {}, [self] {
                            if (self)
                                self->copyLink();
                        } });
    // The button closes the sheet that holds it, which is made after the rows.
    auto holder = std::make_shared<QPointer<ShareActionSheet>>();
    ShareChannel second;
    second.items.append({ ShareItem::kOwnButton, lg(QStringLiteral("Refresh")),
        [self, holder]() -> QWidget * {
            return new SheetButton(QStringLiteral("assets/images/reload.png"), [self, holder] {
                // holder is shared and filled further down, so the tap sees the finished sheet;
                // the guarded pointer inside is null once the sheet has been deleted.
                if (*holder)
                    (*holder)->close();
                if (self && self->m_view)
                    self->m_view->reload();
            });
        },
        {} });
    auto *sheet = new ShareActionSheet({ first, second }, lg(QStringLiteral("Cancel")));
    *holder = sheet;
    sheet->showSheet(this);
    return sheet;
}

void WebViewPage::openInBrowser()
{
    if (!m_view)
        return;
    // This is the address the view shows now, which may differ from the route's after following
    // links. An about page, for instance, is silently ignored.
    const QUrl url = m_view->url();
    const QString scheme = url.scheme().toLower();
    // Only web addresses go to the browser.
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        SystemLauncher::instance().openUrl(url);
}

void WebViewPage::copyLink()
{
    if (!m_view)
        return;
    QGuiApplication::clipboard()->setText(m_view->url().toString());
    UI::toast(lg(QStringLiteral("Copy succeeded")));
}
