/*
 * First and later pages both go through getData(), which asks for whatever m_keyword and m_page
 * say at that moment. reload() and loadMore() therefore set these before calling it, and getData()
 * compares them again when the answer comes, to drop one that has been overtaken. The footer state
 * follows each outcome and also guards against asking twice.
 */
#include "contacts/group/group_paged_list.h"

#include "contacts/group/group_values.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "shell/components/pull_refresh.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

GroupPagedList::GroupPagedList(QWidget *content, Fetch fetch, Footer onFailure, QWidget *parent)
    : QWidget(parent)
    , m_fetch(std::move(fetch))
    , m_onFailure(onFailure)
{
    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Content and footer share one scrolling body, so the footer comes after the last item.
    column->addWidget(content);
    m_footerLabel = new QLabel;
    m_footerLabel->setObjectName(QStringLiteral("loadMoreFooter"));
    m_footerLabel->setAlignment(Qt::AlignCenter);
    m_footerLabel->setFixedHeight(60);
    QPalette grey = m_footerLabel->palette();
    grey.setColor(QPalette::WindowText, QColor(0xFF9E9E9E));
    m_footerLabel->setPalette(grey);
    column->addWidget(m_footerLabel);
    column->addStretch(1);
    m_scroll->setWidget(body);
    PullRefresh::Options po;
    po.onLoad = [this] { loadMore(); };
    po.loadThreshold = 100;
    m_pull = new PullRefresh(m_scroll, po);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_pull);
    showFooter();
}

QString GroupPagedList::footerText() const
{
    switch (m_footer) {
    case Footer::idle:
        return lg(QStringLiteral("Pull up to load more"));
    case Footer::loading:
        return lg(QStringLiteral("Loading..."));
    case Footer::failed:
        return lg(QStringLiteral("Load failed"));
    case Footer::noMore:
        break;
    }
    return QString();
}

void GroupPagedList::showFooter()
{
    m_footerLabel->setText(footerText());
}

// Searches can overlap, so m_reloading is a count: with two running, the end of the first leaves 1
// and loadMore() stays blocked.
QCoro::Task<> GroupPagedList::reload(QString keyword)
{
    m_keyword = std::move(keyword);
    m_page = 1;
    m_lastPage = 1;
    QPointer<GroupPagedList> self(this);
    ++m_reloading;
    QCoro::Task<> data = getData();
    co_await std::move(data);
    if (self)
        --m_reloading;
}

void GroupPagedList::loadMore()
{
    // While a first page is on its way the next one is not known yet.
    if (m_reloading > 0 || m_footer == Footer::loading || m_page >= m_lastPage)
        return;
    ++m_page;
    m_footer = Footer::loading;
    showFooter();
    detached(getData(), "contacts", "next page");
}

void GroupPagedList::stepBack(int removed)
{
    m_page = GroupValues::pageAfterRemoval(m_page, removed);
    // If the page falls from 3 to 2 of 3, there is something to load again, so the empty footer
    // goes back to its idle text.
    if (m_footer == Footer::noMore && m_page < m_lastPage) {
        m_footer = Footer::idle;
        showFooter();
    }
}

QCoro::Task<> GroupPagedList::getData()
{
    QPointer<GroupPagedList> self(this);
    const int page = m_page;
    const QString keyword = m_keyword;
    // Stays empty on an exception, an unsuccessful answer or data that is not a list, so all
    // failures share one path below.
    std::optional<QVariantList> items;
    std::optional<int> last;
    try {
        QCoro::Task<ResponseMap> call = m_fetch(keyword, page);
        const ResponseMap answer = co_await std::move(call);
        // An answer without a whole last page counts as failed, whatever it carries.
        last = GroupValues::lastPageOf(answer.map);
        if (answer.isSuccess() && last && answer.data().typeId() == QMetaType::QVariantList)
            items = answer.data().toList();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[group] page" << page << "not loaded:" << e.what();
    }
    if (!self)
        co_return;
    // An answer for a text no longer searched, or a page asked again meanwhile, is stale.
    if (keyword != m_keyword || page != m_page) {
        // The footer is left alone here, as it now belongs to the newer request.
        emit pageSettled();
        co_return;
    }
    if (!items) {
        // If page 4 fails, the number goes back to 3 and the next loadMore() asks for 4 again.
        // Page 1 stays 1.
        if (page > 1)
            m_page = page - 1;
        m_footer = m_onFailure;
        showFooter();
        emit pageSettled();
        co_return;
    }
    m_lastPage = *last;
    m_footer = page < m_lastPage ? Footer::idle : Footer::noMore;
    showFooter();
    // Page numbers and footer are already updated when receivers get the items.
    emit pageArrived(*items, page);
    emit pageSettled();
}
