/*
 * Shows the tools held by the shared notifier of ToolsAction as a column of cards, and turns wheel
 * travel at the top of the list into a pull-down refresh. The page keeps no copy of the tools: the
 * loads are started here, and rebuild runs whenever the notifier reports a change. A pull goes
 * through eventFilter, which adds up the travel, then pullEnded, which decides, and loadData,
 * which fetches; setHeader keeps the state and the label together on the way.
 */
#include "account/work/smart_screen_page.h"

#include "account/work/work_add_menu.h"
#include "account/work/work_card.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/tools_action.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

SmartScreenPage::SmartScreenPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("smartScreenPage"));
    m_addMenu = new WorkAddMenu;
    // Made before the frame because it is handed over in the frame's options, like the menu.
    m_headerLabel = new QLabel;
    m_headerLabel->setObjectName(QStringLiteral("refreshHeader"));
    m_headerLabel->setAlignment(Qt::AlignCenter);
    m_headerLabel->setFont(AppTheme::current().bodyMedium.font());
    m_headerLabel->setFixedHeight(ri(60));
    m_headerLabel->hide();
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .trailing(m_addMenu)
            .barColor(Qt::transparent)
            .borderless()
            .title(lg(QStringLiteral("Smart screen")))
            .header(m_headerLabel)
            .scroll(PageFrame::ScrollFill::body));
    m_scroll = frame.scroll;
    m_scroll->viewport()->installEventFilter(this);
    m_host = frame.list;

    // Each wheel step starts the timer afresh, so it fires once, after the last step of a pull.
    m_pullEnd.setSingleShot(true);
    connect(&m_pullEnd, &QTimer::timeout, this, &SmartScreenPage::pullEnded);
    connect(
        &ToolsAction::workScreenTools(), &NotifierBase::changed, this, &SmartScreenPage::rebuild);
    // Draws what the notifier already holds, without waiting for either load.
    rebuild();
    // Side by side: the cache is published only while nothing else is.
    detached(ToolsAction::localWorkScreen(), "work", "cached tools");
    detached(ToolsAction::loadWorkScreen(), "work", "tools");
}

QString SmartScreenPage::headerText(Header state)
{
    switch (state) {
    case Header::idle:
        return lg(QStringLiteral("Pull down Refresh"));
    case Header::armed:
        return lg(QStringLiteral("Release to refresh"));
    case Header::refreshing:
        return lg(QStringLiteral("Refreshing..."));
    case Header::completed:
        return lg(QStringLiteral("Refresh completed"));
    }
    return {};
}

QCoro::Task<> SmartScreenPage::loadData()
{
    // The page may be closed during the request, so this is checked before the header is touched
    // again.
    QPointer<SmartScreenPage> self(this);
    setHeader(Header::refreshing, true);
    try {
        co_await ToolsAction::loadWorkScreen();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[work] =========加载工作台数据出错：" << e.what();
    }
    if (!self)
        co_return;
    setHeader(Header::completed, true);
    QTimer::singleShot(completedShowMs, this, [this] {
        // A new pull within the 800 ms has already changed the state, and its header must not be
        // hidden by this older timer.
        if (m_header == Header::completed)
            setHeader(Header::idle, false);
    });
}

bool SmartScreenPage::eventFilter(QObject *watched, QEvent *e)
{
    // On the desktop a pull is the wheel turned up while the list is at its top.
    if (watched == m_scroll->viewport() && e->type() == QEvent::Wheel
        && m_header != Header::refreshing) {
        const int dy = static_cast<QWheelEvent *>(e)->angleDelta().y();
        if (dy > 0 && m_scroll->verticalScrollBar()->value() == 0) {
            // A common wheel notch is 120, so two notches give 240 and arm the refresh, while one
            // leaves the header at idle.
            m_pull += dy;
            setHeader(m_pull >= kArmDelta ? Header::armed : Header::idle, true);
            m_pullEnd.start(pullEndMs);
            // The turn is used up by the pull and does not reach the scroll area.
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void SmartScreenPage::pullEnded()
{
    const bool armed = m_header == Header::armed;
    // The next pull has to start from zero, whichever way this one ended.
    m_pull = 0;
    if (armed)
        detached(loadData(), "work", "refresh");
    else
        setHeader(Header::idle, false);
}

void SmartScreenPage::setHeader(Header state, bool shown)
{
    m_header = state;
    m_headerLabel->setText(headerText(state));
    m_headerLabel->setVisible(shown);
}

void SmartScreenPage::rebuild()
{
    QVBoxLayout *cards = PageFrame::renewBody(m_host, m_list, QStringLiteral("workList"));
    const int pad = ri(Global::pagePadding);
    cards->setContentsMargins(pad, ri(10), pad, pad);
    cards->setSpacing(ri(20));
    for (const QVariant &tool : ToolsAction::workScreenTools().value())
        cards->addWidget(new WorkCard(tool.toMap()));
    // Takes up the spare height so that a few cards stay at the top and are not stretched.
    cards->addStretch(1);
    m_host->addWidget(m_list);
    m_list->show();
}

void SmartScreenPage::paintEvent(QPaintEvent *)
{
    // Painted on the page itself and not on the list, so the picture stays in place while the
    // cards scroll over it.
    QPainter p(this);
    AssetIcon::paint(
        p, QRectF(0, 0, width(), ri(400)), QStringLiteral("assets/images/work_bg.png"));
}
