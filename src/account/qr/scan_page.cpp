/*
 * Scans codes from the camera or a chosen picture and acts on the first one with a text. A capture
 * reaches onDetect, which stops the scanner and, depending on the mode, returns the text to the
 * opener, shows it on a sliding card or passes it to QrResultAction. m_handled blocks further
 * captures until it is reset, for example when the card settles collapsed, the app resumes or the
 * page is uncovered. The area's children are placed by hand in eventFilter, which also turns mouse
 * and touchpad input into zooming and card movement.
 */
#include "account/qr/scan_page.h"

#include "account/qr/qr_result_action.h"
#include "account/qr/scan_line.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/quil_sound.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

constexpr qreal kTabBarHeight = 120; // r
constexpr qreal kCardRadius = 30; // r

QLabel *whiteLabel(const QString &text, qreal size)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont f;
    f.setPixelSize(spi(size));
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(pal);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// A picture over its label, the buttons of the caption row.
QWidget *imageButton(const QString &image, const QString &text, std::function<void()> onTap)
{
    auto *face = new QWidget;
    auto *column = new QVBoxLayout(face);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ri(10));
    column->addWidget(new AssetImage(image, QSizeF(r(55), r(55))), 0, Qt::AlignHCenter);
    column->addWidget(whiteLabel(text, 24));
    auto *button = new QuilButtonWidget(face, std::move(onTap));
    button->setHoverHighlight(false);
    return button;
}

// One tab of the bar: its title, bold with a dot under it while current.
class TabFace : public QWidget {
public:
    TabFace(const QString &title, bool current)
        : m_title(title)
        , m_current(current)
    {
        QFont f;
        f.setPixelSize(spi(28));
        f.setBold(true);
        // Measured in bold for both states, so a tab keeps its width when it becomes current.
        setFixedSize(qMax(ri(160), QFontMetrics(f).horizontalAdvance(title) + ri(40)), ri(70));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const AppTheme &theme = AppTheme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f;
        f.setPixelSize(spi(28));
        f.setBold(m_current);
        p.setFont(f);
        p.setPen(m_current ? theme.bottomNavSelected : theme.bottomNavUnselected);
        p.drawText(QRectF(0, 0, width(), height() - r(20)), Qt::AlignCenter, m_title);
        if (m_current) {
            p.setPen(Qt::NoPen);
            p.setBrush(theme.bottomNavSelected);
            p.drawEllipse(QRectF(width() / 2.0 - r(5) / 2, height() - r(15), r(5), r(5)));
        }
    }

private:
    QString m_title;
    bool m_current;
};

// The card's face: white, its top corners rounded, a grip at its top edge.
void paintCardFace(QPainter &p, const QRectF &box)
{
    QPainterPath path;
    const qreal radius = r(kCardRadius);
    // The path reaches one radius below the box, so its lower rounded corners fall outside the
    // widget and the visible bottom edge stays square.
    path.addRoundedRect(QRectF(0, 0, box.width(), box.height() + radius), radius, radius);
    p.fillPath(path, Qt::white);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFFD0D0D0));
    p.drawRoundedRect(QRectF(box.width() / 2.0 - r(30), r(8), r(60), r(8)), r(4), r(4));
}

// Pushed over the scan page, which scans again when it is uncovered.
QCoro::Task<> openMyQr()
{
    const QString path = QStringLiteral("/pages/my_qr");
    auto opening = AppRouter::navigateTo(path);
    co_await std::move(opening);
}

} // namespace

ScanMode ScanPage::modeOf(const RouteParams &params)
{
    const QString mode = AppRouter::first(params, QStringLiteral("mode")).value_or(QString());
    if (mode == QLatin1String("text"))
        return ScanMode::text;
    if (mode == QLatin1String("onlyBackResult"))
        return ScanMode::onlyBackResult;
    if (mode == QLatin1String("normal"))
        return ScanMode::normal;
    // A missing or unknown mode counts as all.
    return ScanMode::all;
}

bool ScanPage::onlyFromCameraOf(const RouteParams &params)
{
    // Any value but the exact word "true", an absent one included, keeps the album and own-code
    // buttons.
    return AppRouter::first(params, QStringLiteral("onlyFromCamera")).value_or(QString())
        == QLatin1String("true");
}

ScanPage::ScanPage(const RouteParams &params, BarcodeScanner *scanner, QWidget *parent)
    : QWidget(parent)
    , m_scanner(scanner ? scanner : new DesktopBarcodeScanner)
    , m_mode(modeOf(params))
    , m_onlyFromCamera(onlyFromCameraOf(params))
{
    setObjectName(QStringLiteral("scanPage"));
    // The page owns the scanner from here on, one handed in included, and deletes it with its
    // other children.
    m_scanner->setParent(this);
    PageFrame::paintBackground(this, Qt::black);

    if (m_mode == ScanMode::all) {
        // The position matters: onDetect takes index 1 as the text tab. Neither tab has an onTap,
        // so selectTab handles both itself.
        m_tabs = { { lg(QStringLiteral("Normal mode")), {} },
            { lg(QStringLiteral("Text mode")), {} } };
    }

    QVBoxLayout *column = PageFrame::bareColumn(this);
    m_area = new QWidget;
    m_area->setObjectName(QStringLiteral("scanArea"));
    // The area has no layout, since its children overlap; the filter places them on each resize.
    m_area->installEventFilter(this);
    column->addWidget(m_area, 1);
    m_scanView = buildScanView();
    // Without a card m_card stays null, which moveCard and placeCard check for.
    if (m_mode != ScanMode::onlyBackResult)
        m_card = buildCard();
    if (!m_tabs.isEmpty()) {
        m_tabBar = buildTabBar();
        column->addWidget(m_tabBar);
    }

    AppLifeListener::Callbacks callbacks;
    callbacks.onResume = [this] { onResume(); };
    callbacks.onInactive = [this] { onInactive(); };
    m_life = new AppLifeListener(callbacks, this);
    m_life->attach();
    // Listening begins before the scanner starts, so its first capture finds a receiver.
    subscribe();
    startScanner();
}

ScanPage::~ScanPage()
{
    // The observer was given this page's address and must drop it before the page is gone.
    if (m_routeSubscribed)
        Global::routeObserverUnSubscribe(this);
    unsubscribe();
    // Its handlers move and settle the card, which must not happen once the members are going.
    if (m_cardAnimation)
        m_cardAnimation->stop();
}

QWidget *ScanPage::buildScanView()
{
    auto *view = new QWidget(m_area);
    view->setObjectName(QStringLiteral("scanView"));
    view->installEventFilter(this);
    // Siblings created later lie on top, so the preview comes before the line, the back button and
    // the caption.
    m_preview = m_scanner->createPreview(view);
    m_line = new ScanLine(view);

    m_back = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/left_arrow.png"), QSizeF(r(25), r(25))),
        [this] {
            if (auto *nav = MyNavigator::of(this))
                nav->maybePop();
        },
        view);
    m_back->setObjectName(QStringLiteral("scanBack"));

    m_caption = new QWidget(view);
    auto *caption = new QVBoxLayout(m_caption);
    caption->setContentsMargins(0, 0, 0, 0);
    caption->setSpacing(ri(30));
    caption->addWidget(whiteLabel(lg(QStringLiteral("Identify QR code/barcode")), 28));
    if (!m_onlyFromCamera) {
        auto *row = new QHBoxLayout;
        m_myQr = imageButton(QStringLiteral("assets/images/qrcode.png"),
            lg(QStringLiteral("My QR code")), [] { detached(openMyQr(), "scan", "my qr code"); });
        m_myQr->setObjectName(QStringLiteral("scanMyQr"));
        m_album = imageButton(QStringLiteral("assets/images/album.png"),
            lg(QStringLiteral("Album")), [this] { detached(onAlbum(), "scan", "album"); });
        m_album->setObjectName(QStringLiteral("scanAlbum"));
        row->addWidget(m_myQr);
        row->addStretch(1);
        row->addWidget(m_album);
        caption->addLayout(row);
    }
    return view;
}

QWidget *ScanPage::buildCard()
{
    // A child of the area outside any layout, so that it can slide; created after the scan view,
    // it lies above it.
    auto *card = new PaintedBox(paintCardFace, m_area);
    card->setObjectName(QStringLiteral("scanCard"));
    // The page is black; the card and what it holds are on white.
    QPalette pal = card->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    card->setPalette(pal);
    card->installEventFilter(this);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(0, ri(24), 0, 0);
    column->setSpacing(0);
    column->addSpacing(ri(10));
    auto *title = new QLabel(lg(QStringLiteral("Scan result")));
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppTheme::current().headlineSmall.font());
    column->addWidget(title);
    m_cardBody = new QWidget;
    new QVBoxLayout(m_cardBody);
    m_cardBody->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_cardBody, 1);
    rebuildCard();
    return card;
}

void ScanPage::rebuildCard()
{
    if (!m_cardBody)
        return;
    QLayout *layout = m_cardBody->layout();
    // takeAt hands over the item alone, so the widget is deleted separately; a stretch has none,
    // and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // Both pointed to widgets just deleted; with an empty result m_copy stays null.
    m_resultLabel = nullptr;
    m_copy = nullptr;
    const QString text = m_resultText.value_or(QString());
    if (text.isEmpty()) {
        m_resultLabel = new QLabel(lg(QStringLiteral("Scan code data is empty")));
        m_resultLabel->setObjectName(QStringLiteral("scanEmpty"));
        m_resultLabel->setAlignment(Qt::AlignCenter);
        m_resultLabel->setFont(AppTheme::current().bodyLarge.font());
        layout->addWidget(m_resultLabel);
        static_cast<QVBoxLayout *>(layout)->addStretch(1);
        return;
    }
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the inner widget follow the viewport's width, so a long text wraps and scrolls
    // downwards.
    scroll->setWidgetResizable(true);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    const int inset = ri(20);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(0);
    // Plain text: a scanned text is never read as markup.
    m_resultLabel = new QLabel(text);
    m_resultLabel->setObjectName(QStringLiteral("scanResultText"));
    m_resultLabel->setTextFormat(Qt::PlainText);
    m_resultLabel->setWordWrap(true);
    m_resultLabel->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_resultLabel->setFont(AppTheme::current().titleMedium.font());
    QPalette pal = m_resultLabel->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    m_resultLabel->setPalette(pal);
    column->addWidget(m_resultLabel);
    column->addSpacing(ri(100));
    auto *copy = new SmallButton([this] { copyResult(); }, lg(QStringLiteral("Copy to clipboard")));
    copy->setObjectName(QStringLiteral("scanCopy"));
    m_copy = copy;
    column->addWidget(copy, 0, Qt::AlignHCenter);
    column->addStretch(1);
    scroll->setWidget(inner);
    layout->addWidget(scroll);
}

QWidget *ScanPage::buildTabBar()
{
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("scanTabBar"));
    PageFrame::paintBackground(bar, AppTheme::current().bottomNavBackground);
    bar->setFixedHeight(ri(kTabBarHeight));
    new QHBoxLayout(bar);
    // Set before the call below, because rebuildTabs returns at once while it is null.
    m_tabBar = bar;
    rebuildTabs();
    return bar;
}

void ScanPage::rebuildTabs()
{
    if (!m_tabBar)
        return;
    auto *row = static_cast<QHBoxLayout *>(m_tabBar->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    row->setContentsMargins(0, 0, 0, ri(40) - ri(20));
    row->addStretch(1);
    for (int i = 0; i < m_tabs.size(); ++i) {
        // A face takes its current state when built, so a change of tab needs new faces.
        auto *button = new QuilButtonWidget(
            new TabFace(m_tabs[i].title, i == m_currentIndex), [this, i] { selectTab(i); });
        button->setObjectName(QStringLiteral("scanTab%1").arg(i));
        button->setHoverHighlight(false);
        row->addWidget(button);
    }
    row->addStretch(1);
}

void ScanPage::selectTab(int index)
{
    if (index < 0 || index >= m_tabs.size())
        return;
    // A tab with its own handler runs that instead and does not become current.
    if (m_tabs[index].onTap)
        m_tabs[index].onTap();
    m_currentIndex = index;
    rebuildTabs();
    // An open card goes down, and settling collapsed starts the scanner again.
    moveCard(ScanCardState::collapsed);
}

void ScanPage::subscribe()
{
    // Once: a resume that follows no inactive state must not add a second listener.
    if (m_subscription)
        return;
    m_subscription = connect(m_scanner, &BarcodeScanner::captured, this, &ScanPage::onDetect);
}

void ScanPage::unsubscribe()
{
    if (m_subscription)
        disconnect(m_subscription);
    m_subscription = {};
}

void ScanPage::startScanner()
{
    m_scanner->start();
}

void ScanPage::stopScanner()
{
    m_scanner->stop();
}

void ScanPage::onResume()
{
    subscribe();
    startScanner();
    // Lets the next capture through, even if one was handled before the app went inactive.
    m_handled = false;
}

void ScanPage::onInactive()
{
    unsubscribe();
    stopScanner();
}

void ScanPage::didPopNext()
{
    // Being covered does not end the subscription, so there is no subscribe call here.
    startScanner();
    m_handled = false;
}

void ScanPage::closePage(const QVariant &result)
{
    if (auto *nav = MyNavigator::of(this)) {
        // Something may lie over the page by now; popping then would close that instead.
        if (nav->topPage() == this)
            nav->pop(result);
    }
}

void ScanPage::onDetect(const BarcodeCapture &capture)
{
    if (m_handled)
        return;
    // Set before anything else, as more captures may arrive before the scanner has stopped.
    m_handled = true;
    QuilSound::playScan();
    stopScanner();
    const Barcode *code = nullptr;
    for (const Barcode &b : capture.barcodes) {
        // A capture can hold several codes; the first with a text wins.
        if (b.rawValue) {
            code = &b;
            break;
        }
    }
    if (!code)
        return;
    const QString text = *code->rawValue;
    if (m_mode == ScanMode::onlyBackResult) {
        closePage(text);
        return;
    }
    m_resultText = text;
    rebuildCard();
    // Normal mode is left out here: its card opens below if nothing takes the text.
    if (m_mode == ScanMode::all)
        moveCard(m_currentIndex == 1 ? ScanCardState::open : ScanCardState::collapsed);
    else if (m_mode == ScanMode::text)
        moveCard(ScanCardState::open);
    // In text mode and on the text tab the result is shown, and a link in it is not followed.
    if ((m_mode == ScanMode::all && m_currentIndex == 1) || m_mode == ScanMode::text)
        return;
    if (code->wifi) {
        // Copied before the page closes, so the dialog does not depend on the capture.
        const WifiCode wifi = *code->wifi;
        closePage();
        QrResultAction::wifiResult(wifi.ssid.value_or(QString()), wifi.password, wifi.encryption);
        return;
    }
    // False means that no page or link was opened, so the card shows the raw text.
    if (!QrResultAction::done(text))
        moveCard(ScanCardState::open);
}

void ScanPage::onScaleUpdate(qreal scale)
{
    if (m_mode == ScanMode::onlyBackResult)
        return;
    // The scale sets the direction by its side of 1, and the step is held between 0.01 and 0.05:
    // at a scale of 1.2 a zoom of 0.30 becomes 0.35, at 0.8 it becomes 0.25.
    const qreal step = qBound(0.01, scale, 0.05);
    setZoom(qBound(0.0, scale >= 1 ? m_zoom + step : m_zoom - step, 1.0));
}

void ScanPage::onDoubleTap()
{
    if (m_mode == ScanMode::onlyBackResult)
        return;
    // Repeated double taps go from 0 to 0.5, to 1 and back to 0; a zoom of 0.7 goes to 1 first.
    setZoom(m_zoom == 1 ? 0 : qMin(1.0, m_zoom + 0.5));
}

void ScanPage::setZoom(qreal zoom)
{
    m_zoom = zoom;
    m_scanner->setZoomScale(zoom);
}

// Gives the card's top edge within an area of height h. For 1000 pixels, open gives 300 and hidden
// 1000; collapsed leaves a strip of 30 units at the bottom, or 50 without tabs.
qreal ScanPage::cardOffset(ScanCardState state, qreal h) const
{
    switch (state) {
    case ScanCardState::open:
        return 0.3 * h;
    case ScanCardState::hidden:
        return h;
    case ScanCardState::collapsed:
        break;
    }
    // The desktop has no bottom safe inset.
    return m_tabs.isEmpty() ? h - r(50) : h - r(30);
}

void ScanPage::moveCard(ScanCardState state)
{
    if (!m_card)
        return;
    const bool moving = m_cardAnimation && m_cardAnimation->state() == QAbstractAnimation::Running;
    // A card at rest in this state has nothing to do. One that is moving or being dragged may be
    // elsewhere and still has to be brought there.
    if (state == m_cardState && !moving && !m_dragging)
        return;
    // Stopped before its end, an animation sends no finished signal, so the old move does not
    // settle its state.
    if (m_cardAnimation)
        m_cardAnimation->stop();
    const int target = qRound(cardOffset(state, m_area->height()));
    if (cardAnimationMs <= 0 || !isVisible()) {
        settleCard(state);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(cardAnimationMs);
    // Starts from where the card is, so an interrupted slide or a drag goes on without a jump.
    animation->setStartValue(m_card->y());
    animation->setEndValue(target);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, m_card,
        [this](const QVariant &v) { m_card->move(0, v.toInt()); });
    // The state changes at the end of the slide; until then m_cardState names the last settled
    // one.
    connect(animation, &QVariantAnimation::finished, this, [this, state] { settleCard(state); });
    m_cardAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Records where the card came to rest and ties the scanner to it: collapsed scans on and accepts a
// capture again, open and hidden stop it.
void ScanPage::settleCard(ScanCardState state)
{
    m_cardState = state;
    placeCard();
    if (state == ScanCardState::collapsed) {
        startScanner();
        m_handled = false;
    } else {
        stopScanner();
    }
}

void ScanPage::placeCard()
{
    if (!m_card)
        return;
    const int h = m_area->height();
    const int top = qRound(cardOffset(ScanCardState::open, h));
    // The height is that of the open card, 700 of 1000 pixels, so it ends at the area's bottom
    // when open; collapsed, the rest hangs below and is clipped.
    m_card->setGeometry(0, qRound(cardOffset(m_cardState, h)), m_area->width(), h - top);
    m_card->raise();
}

QCoro::Task<> ScanPage::onAlbum()
{
    // The page may be destroyed during either wait, so self is checked after each one before a
    // member is touched.
    QPointer<ScanPage> self(this);
    stopScanner();
    // Stays empty without a picker; like an empty answer from one, this skips the analysis and
    // resumes scanning.
    QString path;
    if (pickImage) {
        auto picking = pickImage();
        path = co_await std::move(picking);
    }
    if (!self)
        co_return;
    if (!path.isEmpty()) {
        auto analysing = m_scanner->analyzeImage(path);
        const std::optional<BarcodeCapture> capture = co_await std::move(analysing);
        if (!self)
            co_return;
        if (!capture) {
            // Scanning is not resumed until the dialog calls back, by which time the page may be
            // gone.
            UI::dialog(lg(QStringLiteral("QR code not recognized")), {}, [self] {
                if (!self)
                    return;
                self->startScanner();
                self->m_handled = false;
            });
            co_return;
        }
        // A camera capture may have set the flag already, and onDetect would then ignore the
        // picture.
        m_handled = false;
        onDetect(*capture);
        // onDetect may have closed the page.
        if (!self)
            co_return;
    }
    startScanner();
    m_handled = false;
}

void ScanPage::copyResult()
{
    const QString text = m_resultText.value_or(QString());
    QClipboard *clipboard = QGuiApplication::clipboard();
    clipboard->setText(text);
    // The system may refuse the clipboard; reading it back tells.
    if (clipboard->text() == text)
        UI::toast(lg(QStringLiteral("Copy succeeded")));
    else
        UI::toast(lg(QStringLiteral("Copy failed")));
}

void ScanPage::showEvent(QShowEvent *)
{
    // Waits for a show with a navigator above the page, since the constructor may run before there
    // is one. The flag keeps later shows from subscribing again and tells the destructor whether
    // to unsubscribe.
    if (!m_routeSubscribed && MyNavigator::of(this)) {
        Global::routeObserverSubscribe(this, this);
        m_routeSubscribed = true;
    }
}

// Serves three widgets: the area's resize lays out its children, the scan view takes zoom input,
// and the card takes drags and taps. Other events go on to QWidget.
bool ScanPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_area && event->type() == QEvent::Resize) {
        const int w = m_area->width();
        const int h = m_area->height();
        m_scanView->setGeometry(0, 0, w, h);
        m_preview->setGeometry(0, 0, w, h);
        // With one pixel per unit, an area of 750 by 1000 puts the line's widget at (20, 50) with
        // a size of 710 by 770; qMax keeps a small area from giving negative sizes.
        m_line->setGeometry(ri(20), ri(50), qMax(0, w - ri(40)), qMax(0, h - ri(50) - ri(180)));
        m_back->setGeometry(
            ri(30), ri(30), m_back->sizeHint().width(), m_back->sizeHint().height());
        const int captionWidth = qMax(0, w - ri(60));
        const int captionHeight = m_caption->sizeHint().height();
        // Leaves 20 units above the collapsed card in both cases: 70 less its strip of 50 without
        // tabs, 50 less 30 with them.
        const int bottom = m_tabs.isEmpty() ? ri(70) : ri(50);
        m_caption->setGeometry(ri(30), h - bottom - captionHeight, captionWidth, captionHeight);
        placeCard();
        return false;
    }
    if (watched == m_scanView && m_mode != ScanMode::onlyBackResult) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            onDoubleTap();
            return true;
        }
        if (event->type() == QEvent::NativeGesture) {
            auto *gesture = static_cast<QNativeGestureEvent *>(event);
            if (gesture->gestureType() == Qt::BeginNativeGesture)
                m_pinchScale = 1;
            else if (gesture->gestureType() == Qt::ZoomNativeGesture) {
                // Each event carries a relative change, so they multiply up: two of 0.1 give 1.1
                // and then 1.21. A new gesture starts from 1 again.
                m_pinchScale *= 1 + gesture->value();
                onScaleUpdate(m_pinchScale);
            }
            return true;
        }
    }
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress
        || event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease;
    if (watched == m_card && mouseEvent) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (mouse->button() == Qt::LeftButton) {
                m_dragging = true;
                // Global, because the card moves with the mouse and a position within it would
                // shift along.
                m_dragStartY = mouse->globalPosition().y();
                m_dragStartTop = m_card->y();
                // The drag takes over from a running slide, at the height the card has reached.
                if (m_cardAnimation)
                    m_cardAnimation->stop();
                return true;
            }
            break;
        case QEvent::MouseMove:
            if (m_dragging) {
                const qreal h = m_area->height();
                // Keeps the top between open and collapsed: 300 and 970 for 1000 pixels with tabs,
                // at one pixel per unit.
                const qreal top = qBound(cardOffset(ScanCardState::open, h),
                    m_dragStartTop + mouse->globalPosition().y() - m_dragStartY,
                    cardOffset(ScanCardState::collapsed, h));
                m_card->move(0, qRound(top));
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            if (m_dragging) {
                const qreal h = m_area->height();
                const qreal middle
                    = (cardOffset(ScanCardState::open, h) + cardOffset(ScanCardState::collapsed, h))
                    / 2;
                // A move of up to 3 pixels still counts as a tap.
                const bool moved = qAbs(m_card->y() - m_dragStartTop) > 3;
                // With an area of 1000 pixels and tabs the middle is 635: let go at 600 the card
                // opens, at 700 it collapses.
                ScanCardState next
                    = m_card->y() < middle ? ScanCardState::open : ScanCardState::collapsed;
                // A tap on the card toggles it.
                if (!moved)
                    next = m_cardState == ScanCardState::open ? ScanCardState::collapsed
                                                              : ScanCardState::open;
                // m_dragging must still be set here: otherwise moveCard would return early for a
                // card let go near the state it came from, and leave it out of place.
                moveCard(next);
                m_dragging = false;
                return true;
            }
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}
