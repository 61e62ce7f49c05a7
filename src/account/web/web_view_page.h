// The in-app browser of "/pages/web": the page under a bar with close, title and more, a thin
// progress bar, the history arrows, and a sheet to open, copy or reload the address.
#pragma once

#include "foundation/my_navigator.h"
#include "foundation/web_view_plugin.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QuilButtonWidget;
class QuilNavigationBar;
class ShareActionSheet;

class WebViewPage : public QWidget, public PopGuard {
    Q_OBJECT
public:
    static inline const QString kApplicationName = QStringLiteral("Morvane");

    enum class Navigation { load, refuse, handOver };
    // Only http, https and about load here; file, chrome, data and javascript go nowhere; any
    // other scheme is handed to the system.
    static Navigation decide(const QUrl &url);
    // The route's title when given, else the page's reported title, else "Web".
    static QString titleOf(
        const std::optional<QString> &routeTitle, const std::optional<QString> &reported);

    WebViewPage(
        std::optional<QString> url, std::optional<QString> title, QWidget *parent = nullptr);
    ~WebViewPage() override;

    // PopGuard: back through the web history first.
    bool willPop() override;

    QString shownTitle() const;
    // The address of the route, as the first request loads it.
    std::optional<QString> address() const { return m_address; }
    std::optional<QString> routeTitle() const { return m_routeTitle; }
    qreal progress() const { return m_progress; }
    bool canGoBack() const { return m_canGoBack; }
    bool canGoForward() const { return m_canGoForward; }
    WebView *view() const { return m_view.get(); }
    QWidget *arrowBar() const { return m_arrows; }
    QuilButtonWidget *backArrow() const { return m_back; }
    QuilButtonWidget *forwardArrow() const { return m_forward; }
    QProgressBar *progressBar() const { return m_bar; }
    QuilButtonWidget *closeButton() const { return m_close; }
    QuilButtonWidget *moreButton() const { return m_more; }

    // The more sheet; returns it for tests (it closes itself).
    ShareActionSheet *onTapMoreBtn();
    void openInBrowser();
    void copyLink();

protected:
    void resizeEvent(QResizeEvent *) override;

private:
    void askHistory();
    void refreshTitle();
    void refreshArrows();
    void placeBar();

    std::optional<QString> m_address;
    std::optional<QString> m_routeTitle;
    std::optional<QString> m_reported;
    qreal m_progress = 0;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    std::unique_ptr<WebView> m_view;
    QuilNavigationBar *m_navigation = nullptr;
    QWidget *m_content = nullptr;
    QProgressBar *m_bar = nullptr;
    QWidget *m_arrows = nullptr;
    QuilButtonWidget *m_back = nullptr;
    QuilButtonWidget *m_forward = nullptr;
    QuilButtonWidget *m_close = nullptr;
    QuilButtonWidget *m_more = nullptr;
};
