/*
 * Shows the notices as one scrolling list that grows page by page. The constructor lays out the
 * frame and starts page 1; load() appends each answer to m_rows, moves the page numbers, then
 * calls settle(). The first outcome builds the body through rebuild(), while later pages go
 * through showRows(), which extends the model in place. Scrolling to the end leads through
 * reachedEnd() back to load(). The body is derived from m_answered, m_rows and the page numbers,
 * so these must be up to date before rebuild() runs.
 */
#include "account/notify/system_notify_page.h"

#include "account/notify/notice_delegate.h"
#include "account/notify/notice_list_model.h"
#include "foundation/api/notify_api.h"
#include "foundation/app_theme.h"
#include "foundation/arc_spinner.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/full_list_view.h"
#include "shell/components/quil_button_widget.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The grey ring at the end of the list while more pages exist: one turn per 1200 ms.
QWidget *circleSpinner()
{
    constexpr int kCycleMs = 1200;
    constexpr int kStepMs = 50;
    ArcSpinner::Style style;
    style.color = QColor(0xFFBDBDBD);
    style.penWidth = 2;
    style.stepMs = kStepMs;
    // Multiplied before dividing, as 50 / 1200 alone is 0 in integers: 18000 / 1200 gives steps of
    // 15 degrees, 24 of them a turn.
    style.step = 360 * kStepMs / kCycleMs;
    style.inset = ri(10);
    auto *spinner = new ArcSpinner(style);
    spinner->setFixedSize(ri(20) + 2 * ri(10), ri(20) + 2 * ri(10));
    return spinner;
}

} // namespace

SystemNotifyPage::SystemNotifyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("systemNotifyPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .title(lg(QStringLiteral("Notifications")))
            .scroll(PageFrame::ScrollFill::body));
    m_scroll = frame.scroll;
    m_holder = frame.body;
    m_host = frame.list;
    m_holder->installEventFilter(this);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // An arrival at the end; a value clamped by a shorter list is none.
        const bool arrived
            = value >= m_scroll->verticalScrollBar()->maximum() && m_lastValue < value;
        // Kept for every change, so the next one knows its direction. With a maximum of 500, going
        // from 300 to 500 arrives; when the maximum drops to 200, the bar falls from 500 to 200
        // and does not.
        m_lastValue = value;
        if (arrived)
            reachedEnd();
    });
    rebuild();
    detached(load(1), "notify", "first page");
}

bool SystemNotifyPage::eventFilter(QObject *watched, QEvent *e)
{
    // The notices wrap their texts: the scroll area alone would squeeze them into the viewport,
    // so the list asks for the height its rows take at the viewport's width.
    if ((watched == m_holder && e->type() == QEvent::LayoutRequest)
        || (watched == m_scroll->viewport() && e->type() == QEvent::Resize)) {
        const int width = m_scroll->viewport()->width();
        const int height = m_host->hasHeightForWidth() ? m_host->heightForWidth(width)
                                                       : m_host->sizeHint().height();
        // Changing the height asks for a new layout, which comes back here; the second pass finds
        // the same height and stops.
        if (m_holder->minimumHeight() != height)
            m_holder->setMinimumHeight(height);
    }
    return QWidget::eventFilter(watched, e);
}

void SystemNotifyPage::reachedEnd()
{
    // One page at a time, so the rows stay in page order.
    if (m_loading || !hasMore())
        return;
    // A failed page leaves m_page where it was, so the next arrival asks for the same page again.
    detached(load(m_page + 1), "notify", "next page");
}

// Takes one page into m_rows and the page numbers. The rows are appended without a look at what is
// there, so a loaded page must not be asked for again. An answer without success or without a meta
// map changes neither.
QCoro::Task<> SystemNotifyPage::load(int page)
{
    // The page can be destroyed while the request runs; after the wait no member is touched before
    // this pointer is checked.
    QPointer<SystemNotifyPage> self(this);
    m_loading = true;
    ResponseMap res;
    try {
        res = co_await NotifyApi::getNotifyList(page, kPageSize, m_type);
    } catch (...) {
        // Ends the loading state before the exception leaves for the caller, or reachedEnd() would
        // turn down the later pages.
        if (self)
            settle();
        throw;
    }
    if (!self)
        co_return;
    const QVariant meta = res.value(QStringLiteral("meta"));
    if (!res.isSuccess() || meta.typeId() != QMetaType::QVariantMap) {
        settle();
        co_return;
    }
    const QVariant last = meta.toMap().value(QStringLiteral("last_page"));
    // No last page counts as 0, and so does a text that is no number: after page 1 hasMore() then
    // compares 1 < 0 and the list ends there.
    m_lastPage = last.isNull() ? 0 : last.toInt();
    m_page = page;
    const QVariant data = res.data();
    const QVariantList added
        = data.typeId() == QMetaType::QVariantList ? data.toList() : QVariantList();
    m_rows.append(added);
    // Read before settle() sets the flag: on the first outcome its rebuild() already shows m_rows
    // in full, and showRows() would only build the body again.
    const bool first = !m_answered;
    settle();
    if (!first)
        showRows(added);
}

void SystemNotifyPage::settle()
{
    m_loading = false;
    // The first outcome, good or bad, shows the rows or the empty state with its action.
    if (!m_answered) {
        m_answered = true;
        rebuild();
    }
}

QCoro::Task<> SystemNotifyPage::loadFirstAgain()
{
    UI::showLoading();
    try {
        co_await load(1);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[notify] ===============加载通知出错：" << e.what();
    }
    // Reached after a logged std::exception too, and uses no member, as the page may be gone by
    // now.
    UI::hideLoading();
}

// Equal sizes mean there were no rows before this load. After an empty state 10 added rows make 10
// in all, so the list replaces it; with 10 loaded before, 20 against 10 takes the append.
void SystemNotifyPage::showRows(const QVariantList &added)
{
    // Rows are appended to the list in place, so the reader stays where they were.
    if (!m_model || m_rows.size() == added.size()) {
        rebuild();
        return;
    }
    m_model->append(added);
    if (m_spinner && !hasMore()) {
        m_spinner->hide();
        m_spinner->deleteLater();
        m_spinner = nullptr;
    }
}

void SystemNotifyPage::rebuild()
{
    // Only the branch with rows sets these again; in the other states showRows() must find no
    // model and rebuild.
    m_view = nullptr;
    m_model = nullptr;
    m_spinner = nullptr;
    QVBoxLayout *list = PageFrame::renewBody(m_host, m_body, QStringLiteral("notifyBody"));
    const int pad = ri(Global::pagePadding);
    list->setSpacing(0);
    if (!m_answered) {
        // Until the first answer: neither rows nor the empty state.
    } else if (m_rows.isEmpty()) {
        list->setContentsMargins(0, ri(120), 0, 0);
        auto *empty = new QWidget;
        empty->setObjectName(QStringLiteral("notifyEmpty"));
        auto *col = new QVBoxLayout(empty);
        col->setSpacing(ri(20));
        col->addWidget(new AssetImage(QStringLiteral("assets/images/no_message_2.png"),
                           QSizeF(r(500), r(500))),
            0, Qt::AlignHCenter);
        auto *title = new QLabel(lg(QStringLiteral("No data")));
        title->setFont(AppTheme::current().titleMedium.font());
        title->setAlignment(Qt::AlignHCenter);
        col->addWidget(title);
        auto *actionText = new QLabel(lg(QStringLiteral("Click to obtain data")));
        actionText->setFont(AppTheme::current().bodyLarge.font());
        QPalette green = actionText->palette();
        green.setColor(QPalette::WindowText, AppTheme::current().primary);
        actionText->setPalette(green);
        QPointer<SystemNotifyPage> self(this);
        auto *action = new QuilButtonWidget(actionText, [self] {
            if (self)
                detached(self->loadFirstAgain(), "notify", "empty state");
        });
        action->setObjectName(QStringLiteral("notifyObtain"));
        col->addWidget(action, 0, Qt::AlignHCenter);
        list->addWidget(empty);
        list->addStretch(1);
    } else {
        list->setContentsMargins(pad, 0, pad, pad);
        // The body owns the model, as setModel() does not take ownership; the delegate belongs to
        // the view for the same reason.
        m_model = new NoticeListModel(m_body);
        m_model->append(m_rows);
        m_view = new FullListView;
        m_view->setObjectName(QStringLiteral("notifyList"));
        // The page's colour shows between the cards.
        m_view->viewport()->setAutoFillBackground(false);
        m_view->setItemDelegate(new NoticeDelegate(m_view));
        m_view->setModel(m_model);
        list->addWidget(m_view);
        if (hasMore()) {
            m_spinner = circleSpinner();
            m_spinner->setObjectName(QStringLiteral("notifyMore"));
            list->addWidget(m_spinner, 0, Qt::AlignHCenter);
        }
        list->addStretch(1);
    }
    m_host->addWidget(m_body);
    m_body->show();
}
