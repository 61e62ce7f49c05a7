/*
 * Splits the area into a left column of fixed width, a one-pixel line and a navigator that takes
 * the rest of the width. The constructor publishes that navigator as the global inner navigator
 * and attaches the shared route observer, then pushes the start page without a transition. The
 * destructor withdraws the global pointer.
 */
#include "shell/inner_page_widget.h"

#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/my_navigator.h"
#include "foundation/route_observer.h"
#include "foundation/units.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QPainter>

namespace {
// A 1 px vertical line in the divider grey.
class VLine : public QWidget {
public:
    explicit VLine(QWidget *parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor::fromRgba(InnerPageWidget::kDividerColor));
    }
};
} // namespace

InnerPageWidget::InnerPageWidget(QWidget *pageContainer, QWidget *parent)
    : QWidget(parent)
    , m_left(new QWidget(this))
    , m_navigator(new MyNavigator(this))
{
    setObjectName(QStringLiteral("innerPageWidget"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_left->setObjectName(QStringLiteral("tabColumn"));
    m_left->setFixedWidth(ri(kLeftColumnWidth));
    auto *column = new QHBoxLayout(m_left);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Null is accepted: the column then stays empty but keeps its width.
    if (pageContainer)
        column->addWidget(pageContainer, 1);
    row->addWidget(m_left);
    row->addWidget(new VLine(this));

    m_navigator->setObjectName(QStringLiteral("innerNavigator"));
    m_navigator->setFollowsLanguage(true);
    PageFrame::paintBackground(m_navigator, AppTheme::current().pageBackground);
    row->addWidget(m_navigator, 1);

    // Published and observed before the first push, so the pane is already reachable through
    // Global, and watched, while its start page is being made.
    Global::innerNavigatorKey() = m_navigator;
    routeObserver().observe(m_navigator);
    // The pane starts on its start page; without one in the route table it stays empty.
    if (AppRouter::hasRoute(QStringLiteral("/default")))
        m_navigator->pushNamed(QStringLiteral("/default"), RouteTransition::none);
}

InnerPageWidget::~InnerPageWidget()
{
    // Cleared only while it still names this pane; a second instance may have published its own
    // navigator meanwhile, and that one must stay.
    if (Global::innerNavigatorKey() == m_navigator)
        Global::innerNavigatorKey() = nullptr;
}

RouteObserver &InnerPageWidget::routeObserver()
{
    return Global::innerRouteObserver();
}
