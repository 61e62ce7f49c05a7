/*
 * Shows a bottom sheet of likes and comments, loaded from the moments API and turned into one
 * tappable widget per row. fetch asks for rows, keeps them in m_rows with their keys in m_rowKeys,
 * and calls rebuild, which brings the widgets in line with the rows and the loading, error and
 * has-more fields. Scrolling near the end starts a debounce timer that calls fetch again without a
 * reset. A tapped row goes through openRow to the callback given at construction. A shared flag,
 * set false by the destructor, tells a waiting fetch that the sheet is gone.
 */
#include "moments/feed/moment_interactions_list_sheet.h"

#include "foundation/api/moment_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/arc_spinner.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/api/moment_interaction_list_parse.h"
#include "moments/card/moment_card_look.h"
#include "moments/card/moment_time.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The size is in design units, which spi turns into pixels. The plain text format matters because
// names, comments and server messages pass through here, and Qt would otherwise render markup
// found in them.
QLabel *label(const QString &text, qreal size, const QColor &color, bool bold, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f;
    f.setPixelSize(spi(size));
    if (bold)
        f.setWeight(QFont::DemiBold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    return l;
}

QPushButton *textButton(const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setFlat(true);
    QFont f;
    f.setPixelSize(spi(28));
    b->setFont(f);
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 6px 10px; }")
                         .arg(AppTheme::current().primary.name()));
    return b;
}

// Paints only a faint black veil, alpha 8 of 255 when hovered and 18 when pressed, so the sheet's
// white stays visible beneath.
class RowTap : public TapArea {
public:
    using TapArea::TapArea;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (isPressed() || isHovered()) {
            QPainter p(this);
            p.fillRect(rect(), QColor(0, 0, 0, isPressed() ? 18 : 8));
        }
    }
};

// A small turning arc, shown while a page loads.
QWidget *loadingSpinner(QWidget *parent)
{
    ArcSpinner::Style style;
    style.penWidth = 2.5;
    auto *spinner = new ArcSpinner(style, parent);
    spinner->setFixedSize(ri(44), ri(44));
    return spinner;
}

} // namespace

// Builds the header, then two bodies for the remaining height, m_state and m_scroll, of which
// rebuild shows one at a time. The widgets that rebuild touches must exist before it runs at the
// end.
MomentInteractionsListSheet::MomentInteractionsListSheet(
    std::function<void(qint64)> onOpenMoment, QWidget *parent)
    : BottomSheet(&AppTheme::background, parent)
    , m_onOpenMoment(std::move(onOpenMoment))
{
    setObjectName(QStringLiteral("momentInteractionsListSheet"));
    QVBoxLayout *column = PageFrame::bareColumn(this);

    auto *header = new QHBoxLayout();
    header->setContentsMargins(ri(30), ri(16), ri(16), ri(16));
    header->addWidget(
        label(lg(QStringLiteral("Likes and comments")), 32, MomentCardLook::text(), true, this), 1);
    auto *close = textButton(lg(QStringLiteral("Close")), this);
    close->setObjectName(QStringLiteral("momentSheetClose"));
    connect(close, &QPushButton::clicked, this, &MomentInteractionsListSheet::close);
    header->addWidget(close);
    column->addLayout(header);
    auto *divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setStyleSheet(QStringLiteral("background: #E5E5E5;"));
    column->addWidget(divider);

    // The state: the spinner, the error with "Refresh", or the empty line.
    m_state = new QWidget(this);
    auto *stateColumn = new QVBoxLayout(m_state);
    stateColumn->setAlignment(Qt::AlignCenter);
    stateColumn->setSpacing(ri(12));
    m_spinner = loadingSpinner(m_state);
    stateColumn->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_stateTitle = label(QString(), 30, MomentCardLook::text(), true, m_state);
    m_stateTitle->setAlignment(Qt::AlignCenter);
    stateColumn->addWidget(m_stateTitle);
    m_stateText = label(QString(), 26, MomentCardLook::grey(), false, m_state);
    m_stateText->setAlignment(Qt::AlignCenter);
    m_stateText->setWordWrap(true);
    stateColumn->addWidget(m_stateText);
    auto *refresh = textButton(lg(QStringLiteral("Refresh")), m_state);
    refresh->setObjectName(QStringLiteral("momentSheetRefresh"));
    connect(refresh, &QPushButton::clicked, this,
        [this] { detached(fetch(true), "moments", "sheet load"); });
    m_refresh = refresh;
    stateColumn->addWidget(refresh, 0, Qt::AlignHCenter);
    column->addWidget(m_state, 1);

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget(m_scroll);
    auto *contentColumn = new QVBoxLayout(m_content);
    contentColumn->setContentsMargins(0, 0, 0, ri(16));
    contentColumn->setSpacing(0);
    auto *rowsHost = new QWidget(m_content);
    m_rowsColumn = PageFrame::bareColumn(rowsHost);
    contentColumn->addWidget(rowsHost);
    m_tail = label(QString(), 24, MomentCardLook::grey(), false, m_content);
    m_tail->setAlignment(Qt::AlignCenter);
    m_tail->setMinimumHeight(ri(48));
    contentColumn->addWidget(m_tail);
    contentColumn->addStretch(1);
    m_scroll->setWidget(m_content);
    // The rows lie on the sheet's own white, not on the window's grey.
    QPalette white = m_scroll->palette();
    white.setColor(QPalette::Window, AppTheme::current().background);
    white.setColor(QPalette::Base, AppTheme::current().background);
    m_scroll->setPalette(white);
    m_scroll->viewport()->setPalette(white);
    m_content->setPalette(white);
    m_content->setAutoFillBackground(true);
    column->addWidget(m_scroll, 1);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
        &MomentInteractionsListSheet::onScroll);
    // A change of range matters as well as a move: new rows or a resize can leave the view near
    // the end without the value changing.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this,
        &MomentInteractionsListSheet::onScroll);

    m_scrollDebounce.setSingleShot(true);
    connect(&m_scrollDebounce, &QTimer::timeout, this,
        [this] { detached(fetch(false), "moments", "sheet more"); });
    // m_loading starts true, so this first rebuild shows the spinner even before fetch has run.
    rebuild();
    // The first load starts right after the sheet is built.
    QMetaObject::invokeMethod(
        this, [this] { detached(fetch(true), "moments", "sheet load"); }, Qt::QueuedConnection);
}

// A fetch still waiting holds its own copy of the pointer, so it can read the flag after the
// sheet's members are gone.
MomentInteractionsListSheet::~MomentInteractionsListSheet()
{
    *m_alive = false;
}

// Two rows count as the same when all three parts agree, so a like and a comment with equal ids
// stay apart.
QString MomentInteractionsListSheet::rowKey(const QVariantMap &row)
{
    return apiText(row.value(QStringLiteral("kind"))) + QLatin1Char('_')
        + apiText(row.value(QStringLiteral("ref_id"))) + QLatin1Char('_')
        + apiText(row.value(QStringLiteral("moment_id")));
}

// With reset the rows are dropped at once and the spinner shows; without it the rows stay and new
// ones go at the end. Both send the same request, so a load-more answer can repeat rows already
// held, and the keys sort those out. With 20 rows held, an answer of 20 of which 15 are known adds
// 5.
QCoro::Task<> MomentInteractionsListSheet::fetch(bool reset)
{
    const auto alive = m_alive;
    // Tested here again because the debounce timer fires later than onScroll's own check, and a
    // reset may have begun meanwhile.
    if (!reset && (!m_hasMore || m_loadingMore || m_loading))
        co_return;
    if (reset) {
        m_loading = true;
        m_loadingMore = false;
        m_error.reset();
        m_rows.clear();
        m_rowKeys.clear();
        m_hasMore = false;
    } else {
        m_loadingMore = true;
    }
    // On a reset this call removes the old row widgets, which lets the next rebuild start from
    // index 0.
    rebuild();
    std::optional<QString> failure;
    QVariantList fresh;
    bool hasMore = false;
    try {
        const ResponseMap res = co_await MomentApi::getMomentUnreadList(true, kLimit, true, false);
        if (!*alive)
            co_return;
        const auto envelope = momentUnreadListEnvelopeFromResponse(res.map);
        // Both an answer that reports no success and one whose envelope cannot be read fail here.
        // msg is tried only when message is null or absent, and a blank text gives the general
        // line.
        if (!momentFeedApiSuccess(res.map) || !envelope) {
            QVariant msg = res.map.value(QStringLiteral("message"));
            if (msg.isNull() || !msg.isValid())
                msg = res.map.value(QStringLiteral("msg"));
            const QString text = apiText(msg).trimmed();
            failure = text.isEmpty() ? lg(QStringLiteral("Load failed")) : text;
        } else {
            fresh = parseMomentUnreadListPayload(*envelope);
            hasMore = momentUnreadListHasMore(res.map);
        }
    } catch (const RequestError &e) {
        if (!*alive)
            co_return;
        failure = e.message();
    } catch (const std::exception &e) {
        if (!*alive)
            co_return;
        failure = QString::fromUtf8(e.what());
    }
    // Emptied a second time, since a load-more begun before the reset may have appended its rows
    // while this answer was awaited.
    if (reset) {
        m_rows.clear();
        m_rowKeys.clear();
    }
    m_loading = false;
    m_loadingMore = false;
    if (failure) {
        // m_hasMore is left as it was, so after a failed load-more the next scroll near the end
        // can try again, and the rows stay in view.
        m_error = failure;
    } else {
        for (const QVariant &row : std::as_const(fresh)) {
            const QString key = rowKey(row.toMap());
            if (m_rowKeys.contains(key))
                continue;
            m_rowKeys.insert(key);
            m_rows.append(row);
        }
        m_hasMore = hasMore;
        m_error.reset();
    }
    rebuild();
}

void MomentInteractionsListSheet::onScroll()
{
    if (!m_hasMore || m_loading || m_loadingMore)
        return;
    const QScrollBar *bar = m_scroll->verticalScrollBar();
    // A maximum of 0 means that everything fits and there is nothing to scroll. Otherwise the last
    // 100 design units count as near the end: if those make 50 pixels and the maximum is 900, that
    // is from 850 on.
    if (bar->maximum() <= 0 || bar->value() < bar->maximum() - r(kLoadMoreWithin))
        return;
    // Starting a running timer begins its wait anew, so a burst of scroll events leads to one
    // fetch, by default 250 ms after the last of them.
    m_scrollDebounce.start(loadMoreDebounceMs);
}

// A moment_id of "7" passes 7 on; one that is not a number passes 0, which the receiver has to
// treat as no moment.
void MomentInteractionsListSheet::openRow(int i)
{
    if (i < 0 || i >= m_rows.size() || !m_onOpenMoment)
        return;
    bool ok = false;
    const qint64 id
        = apiText(m_rows.at(i).toMap().value(QStringLiteral("moment_id"))).toLongLong(&ok);
    m_onOpenMoment(ok ? id : 0);
}

void MomentInteractionsListSheet::close()
{
    UI::closePopup(this);
}

// Follows the same tests as rebuild, so the two must change together. An error counts only while
// there are no rows; a failed load-more gives an empty text here.
QString MomentInteractionsListSheet::stateText() const
{
    if (m_loading)
        return {};
    if (m_error && !m_error->isEmpty() && m_rows.isEmpty())
        return lg(QStringLiteral("Load failed")) + QLatin1Char('\n') + *m_error;
    if (m_rows.isEmpty())
        return lg(QStringLiteral("No moment interactions yet"));
    return {};
}

QString MomentInteractionsListSheet::tailText() const
{
    if (m_loadingMore)
        return lg(QStringLiteral("Loading more"));
    if (m_hasMore)
        return {};
    return lg(QStringLiteral("No more data"));
}

QWidget *MomentInteractionsListSheet::rowWidget(int i) const
{
    return i >= 0 && i < m_rowWidgets.size() ? m_rowWidgets.at(i).data() : nullptr;
}

// Rows must be made in order. The index caught by the tap handler is the current length of
// m_rowWidgets, and it matches the place in m_rows only because each widget is appended here at
// once and rebuild goes upwards without gaps.
QWidget *MomentInteractionsListSheet::makeRow(const QVariantMap &row, bool first)
{
    const int index = int(m_rowWidgets.size());
    auto *tap = new RowTap([this, index] { openRow(index); }, m_content);
    tap->setCursor(Qt::PointingHandCursor);
    QVBoxLayout *outer = PageFrame::bareColumn(tap);
    if (!first) {
        auto *line = new QWidget(tap);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: #EFEFEF;"));
        outer->addWidget(line);
    }
    auto *h = new QHBoxLayout();
    h->setContentsMargins(ri(30), ri(20), ri(30), ri(20));
    h->setSpacing(ri(20));
    const QVariantMap person { { QStringLiteral("userDataId"),
                                   row.value(QStringLiteral("actor_id")) },
        { QStringLiteral("name"), row.value(QStringLiteral("actor_name")) },
        { QStringLiteral("avatar"), row.value(QStringLiteral("actor_avatar")) } };
    auto *avatar = new QuilAvatar(person, r(72), tap);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(avatar, 0, Qt::AlignTop);
    auto *text = new QVBoxLayout();
    text->setSpacing(ri(6));
    const QString name = apiText(row.value(QStringLiteral("actor_name")));
    text->addWidget(label(
        name.isEmpty() ? lg(QStringLiteral("User")) : name, 28, MomentCardLook::text(), true, tap));
    const bool like = row.value(QStringLiteral("kind")).toString() == QLatin1String("like");
    text->addWidget(label(
        lg(like ? QStringLiteral("liked your moment") : QStringLiteral("commented on your moment")),
        26, MomentCardLook::grey(), false, tap));
    const QString content = apiText(row.value(QStringLiteral("content"))).trimmed();
    if (!like && !content.isEmpty()) {
        auto *c = label(content, 26, MomentCardLook::text(), false, tap);
        c->setWordWrap(true);
        c->setObjectName(QStringLiteral("momentSheetRowContent"));
        // At most two lines.
        c->setMaximumHeight(QFontMetrics(c->font()).lineSpacing() * 2 + 2);
        text->addWidget(c);
    }
    text->addWidget(label(MomentTime::plainText(apiText(row.value(QStringLiteral("created_at"))),
                              now.value_or(QDateTime::currentDateTime())),
        22, MomentCardLook::grey(), false, tap));
    h->addLayout(text, 1);
    outer->addLayout(h);
    // The labels let the mouse through, so that presses and hovering over the text reach the row
    // itself.
    for (QLabel *l : tap->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_rowWidgets.append(tap);
    return tap;
}

void MomentInteractionsListSheet::rebuild()
{
    // A reset has m_loading true, so the spinner takes the body; a load-more leaves it false and
    // keeps the list up with its tail text.
    const bool showList = !m_loading && !m_rows.isEmpty();
    m_scroll->setVisible(showList);
    m_state->setVisible(!showList);
    m_spinner->setVisible(m_loading);
    const bool failed = !m_loading && m_error && !m_error->isEmpty() && m_rows.isEmpty();
    m_stateTitle->setVisible(!m_loading);
    m_stateTitle->setText(failed ? lg(QStringLiteral("Load failed"))
                                 : lg(QStringLiteral("No moment interactions yet")));
    m_stateText->setVisible(failed);
    m_stateText->setText(failed ? *m_error : QString());
    m_refresh->setVisible(failed);
    // Rows are added as they come; a reset rebuilds them all.
    if (m_rowWidgets.size() > m_rows.size() || (m_rows.isEmpty() && !m_rowWidgets.isEmpty())) {
        for (const auto &w : std::as_const(m_rowWidgets))
            delete w.data();
        m_rowWidgets.clear();
    }
    // Starts at the first row without a widget: with 20 widgets and 25 rows it makes 20 to 24.
    // Widgets already there are not updated, so a changed row needs the reset path.
    for (qsizetype i = m_rowWidgets.size(); i < m_rows.size(); ++i)
        m_rowsColumn->addWidget(makeRow(m_rows.at(i).toMap(), i == 0));
    m_tail->setText(m_loadingMore ? lg(QStringLiteral("Loading more"))
            : m_hasMore           ? QString()
                                  : lg(QStringLiteral("No more data")));
}

// A host 1000 pixels high gives a sheet of 620. Without a host the height is the same share of
// 1200 design units.
QSize MomentInteractionsListSheet::sizeHint() const
{
    const QWidget *host = parentWidget();
    const int h = host ? int(host->height() * kHeightFraction) : ri(1200 * kHeightFraction);
    return QSize(ri(750), h);
}
