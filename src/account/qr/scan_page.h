// The phone layout's scanner page ("/pages/scan"): the camera view with the sweeping line, the
// My QR code and Album buttons, the pull-up result card, and in "all" mode the Normal and Text
// tabs. On the desktop it opens only from a path the service gives; its scanner reports nothing.
#pragma once

#include "foundation/app_life_listener.h"
#include "foundation/app_router.h"
#include "foundation/route_observer.h"
#include "platform/barcode_scanner.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include <qcorotask.h>

class QLabel;
class QVariantAnimation;
class ScanLine;

enum class ScanMode { all, normal, onlyBackResult, text };
enum class ScanCardState { collapsed, open, hidden };

class ScanPage : public QWidget, public RouteAware {
    Q_OBJECT
public:
    struct Tab {
        QString title;
        std::function<void()> onTap;
    };

    static inline int cardAnimationMs = 250;
    // The picture for "Album": one image path, "" when none was chosen. Unset: nothing is offered.
    static inline std::function<QCoro::Task<QString>()> pickImage;

    // `scanner` (owned) stands in for the desktop's, which reports nothing.
    explicit ScanPage(
        const RouteParams &params, BarcodeScanner *scanner = nullptr, QWidget *parent = nullptr);
    ~ScanPage() override;

    static ScanMode modeOf(const RouteParams &params);
    static bool onlyFromCameraOf(const RouteParams &params);

    ScanMode mode() const { return m_mode; }
    bool onlyFromCamera() const { return m_onlyFromCamera; }
    const QList<Tab> &tabs() const { return m_tabs; }
    int currentIndex() const { return m_currentIndex; }
    ScanCardState cardState() const { return m_cardState; }
    const std::optional<QString> &resultText() const { return m_resultText; }
    qreal zoom() const { return m_zoom; }
    bool handled() const { return m_handled; }
    BarcodeScanner *scanner() const { return m_scanner; }
    bool isSubscribed() const { return bool(m_subscription); }
    AppLifeListener *lifeListener() const { return m_life; }

    // The views a user sees; null where the mode shows none.
    QWidget *card() const { return m_card; }
    QWidget *tabBar() const { return m_tabBar; }
    QWidget *myQrButton() const { return m_myQr; }
    QWidget *albumButton() const { return m_album; }
    QWidget *scanView() const { return m_scanView; }
    ScanLine *scanLine() const { return m_line; }
    // The card's result text view, or its empty-result notice.
    QLabel *resultLabel() const { return m_resultLabel; }
    QWidget *copyButton() const { return m_copy; }

    void onDetect(const BarcodeCapture &capture);
    void selectTab(int index);
    // One update of a pinch: `scale` relative to the start of the gesture.
    void onScaleUpdate(qreal scale);
    void onDoubleTap();
    // Slides the card to a state; it settles there after the animation.
    void moveCard(ScanCardState state);
    // The card's top in the area of height `areaHeight` for a state.
    qreal cardOffset(ScanCardState state, qreal areaHeight) const;
    QCoro::Task<> onAlbum();
    void copyResult();

    void didPopNext() override;

protected:
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void subscribe();
    void unsubscribe();
    void startScanner();
    void stopScanner();
    void onResume();
    void onInactive();
    void settleCard(ScanCardState state);
    void placeCard();
    void rebuildCard();
    void rebuildTabs();
    void setZoom(qreal zoom);
    void closePage(const QVariant &result = {});
    QWidget *buildScanView();
    QWidget *buildCard();
    QWidget *buildTabBar();

    BarcodeScanner *m_scanner = nullptr;
    QMetaObject::Connection m_subscription;
    int m_currentIndex = 0;
    ScanCardState m_cardState = ScanCardState::collapsed;
    std::optional<QString> m_resultText;
    ScanMode m_mode = ScanMode::all;
    QList<Tab> m_tabs;
    bool m_onlyFromCamera = false;
    qreal m_zoom = 0;
    bool m_handled = false;

    AppLifeListener *m_life = nullptr;
    bool m_routeSubscribed = false;
    qreal m_pinchScale = 1;
    qreal m_dragStartY = 0;
    qreal m_dragStartTop = 0;
    bool m_dragging = false;

    QWidget *m_area = nullptr;
    QWidget *m_scanView = nullptr;
    ScanLine *m_line = nullptr;
    QWidget *m_myQr = nullptr;
    QWidget *m_album = nullptr;
    QWidget *m_caption = nullptr;
    QWidget *m_back = nullptr;
    QWidget *m_preview = nullptr;
    QWidget *m_card = nullptr;
    QWidget *m_cardBody = nullptr;
    QLabel *m_resultLabel = nullptr;
    QWidget *m_copy = nullptr;
    QWidget *m_tabBar = nullptr;
    QPointer<QVariantAnimation> m_cardAnimation;
};
