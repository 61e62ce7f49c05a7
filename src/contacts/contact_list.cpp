/*
 * Shows the grouped friends in a list view with two overlays, the floating header and the index
 * bar, tied together by one number, m_current. A change of the contacts runs regroup, which fills
 * the model; scrolling runs followScroll, which derives m_current from the top row. Both lead to
 * rebuild, which brings the overlays in line with it. A jump from the index bar sets m_current
 * first and then scrolls.
 */
#include "contacts/contact_list.h"

#include "contacts/contact_list_delegate.h"
#include "contacts/contact_list_model.h"
#include "contacts/index_bar.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "platform/pinyin.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/quil_font.h"
#include "shell/components/row_list_view.h"

#include <QFutureWatcher>
#include <QListView>
#include <QPainter>
#include <QScrollBar>

namespace {
using Kind = ContactListModel::Kind;
}

// The letter of the section at the top, in the primary colour over the page background.
class ContactList::FloatingHeader : public QWidget {
public:
    explicit FloatingHeader(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("floatingHeader"));
        // The header lies over the rows, so clicks and wheel turns must pass through to the list.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    QString letter;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const AppTheme &theme = AppTheme::current();
        p.fillRect(rect(), theme.pageBackground);
        // The last pixel line is the divider; place() makes the widget one pixel taller than a
        // section header for it, and the text box below leaves it out.
        p.fillRect(QRect(0, height() - 1, width(), 1), theme.divider);
        QFont font = QuilFont::make(ContactListDelegate::kHeaderFontPx, QFont::Bold);
        p.setFont(font);
        p.setPen(theme.primary);
        const int side = ri(Global::pagePadding);
        p.drawText(rect().adjusted(side, 0, -side, -1), Qt::AlignLeft | Qt::AlignVCenter, letter);
    }
};

ContactList::ContactList(QWidget *parent)
    : QWidget(parent)
    , m_model(new ContactListModel(this))
    , m_delegate(new ContactListDelegate(this))
    , m_view(new QListView(this))
    , m_floating(new FloatingHeader(this))
    , m_indexBar(nullptr)
{
    setObjectName(QStringLiteral("contactList"));
    m_view->setObjectName(QStringLiteral("contactListView"));
    RowListView::setUp(m_view);
    // The index bar stands where the scroll bar would.
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette pal = m_view->palette();
    pal.setColor(QPalette::Base, AppTheme::current().pageBackground);
    m_view->setPalette(pal);
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // One scroll step is half a contact row.
    m_view->verticalScrollBar()->setSingleStep(
        ContactListDelegate::heightOf(ContactListModel::Kind::contact) / 2);

    m_indexBar = new IndexBar([this](const QString &letter) { moveTo(letter); }, this);
    // Keeps both overlays above the view, which fills the whole widget.
    m_floating->raise();
    m_indexBar->raise();

    connect(m_view, &QListView::clicked, this,
        [this](const QModelIndex &index) { openRow(index.row()); });
    connect(
        m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ContactList::followScroll);
    // New rows or another height can change what is on top without moving the scroll value.
    connect(
        m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &ContactList::followScroll);
    connect(&Global::contactList(), &NotifierBase::changed, this, &ContactList::regroup);
    // The signal is not matched to a row, so the whole viewport is repainted; a failed load
    // changes nothing on screen.
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
        [this](const QString &, bool ok) {
            if (ok)
                m_view->viewport()->update();
        });
    connect(&AppNotifier::instance(), &AppNotifier::changed, m_view->viewport(),
        [this] { m_view->viewport()->update(); });
    // Must come last: it can reach rebuild and place, which use the index bar. While names wait
    // for their pinyin, the model shows just its fixed rows.
    regroup();
}

QWidget *ContactList::floatingHeader() const
{
    return m_floating;
}

QString ContactList::floatingLetter() const
{
    // isVisibleTo asks whether the header would show within this list, so the answer holds even
    // while the list itself is not on screen.
    return m_floating->isVisibleTo(this) ? m_floating->letter : QString();
}

void ContactList::regroup()
{
    const QVariantList &contacts = Global::contactList().value();
    // The first pinyin of the process builds the transliterator, and each character met for the
    // first time is looked up: far longer than a frame for a friend list. That is done on a
    // worker, and the list groups once it is done.
    if (m_waitingForPinyin)
        return;
    if (const QStringList names = ContactGrouping::namesToLookUp(contacts); !names.isEmpty()) {
        m_waitingForPinyin = true;
        auto *watcher = new QFutureWatcher<void>(this);
        // The flag is cleared before regroup, which would otherwise return at once. If new unknown
        // names have arrived meanwhile, that call starts another lookup; grouping begins only when
        // namesToLookUp returns nothing.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
            watcher->deleteLater();
            m_waitingForPinyin = false;
            regroup();
        });
        // Set after the connection, so that a lookup that ends quickly cannot finish unheard.
        watcher->setFuture(Pinyin::prepare(names));
        return;
    }
    QList<ContactSection> sections = ContactGrouping::group(contacts);
    // Taken before the sections are moved into the model, and set before it changes, since
    // followScroll bounds its result by these letters.
    m_indexLetters = ContactGrouping::initials(sections);
    m_model->setSections(std::move(sections), int(contacts.size()));
    // The upper bound is the number of sections, not one less, as 0 stands for the top rows. With
    // m_current 5 and three sections left it becomes 3.
    m_current = qBound(0, m_current, int(m_indexLetters.size()));
    // Needed even when m_current stays the same, because the letters may differ and followScroll
    // rebuilds only on a new index.
    rebuild();
    followScroll();
}

void ContactList::followScroll()
{
    if (m_model->rowCount() == 0)
        return;
    // The row under the viewport's top edge, in viewport coordinates.
    const QModelIndex top = m_view->indexAt(QPoint(1, 0));
    if (!top.isValid())
        return;
    // The footer counts as one past the last section. With four sections it gives 5, bound to 4,
    // so the last letter stays lit.
    const int item = qBound(0, m_model->itemOfRow(top.row()), int(m_indexLetters.size()));
    if (item != m_current) {
        m_current = item;
        rebuild();
    }
}

void ContactList::rebuild()
{
    const int n = int(m_indexLetters.size());
    // Over the top rows, index 0, there is no section to name and the header hides.
    const bool floating = m_current >= 1 && m_current <= n;
    if (floating) {
        m_floating->letter = m_indexLetters.at(m_current - 1);
        m_floating->update();
    }
    m_floating->setVisible(floating);
    // The bar gets the index unshifted, with 0 for the top rows.
    m_indexBar->setLetters(m_indexLetters, m_current);
    place();
}

void ContactList::moveTo(const QString &letter)
{
    if (letter == QLatin1String("-1")) {
        // Set by hand because scrollToTop sends no scroll signal when the list is already at the
        // top.
        m_current = 0;
        rebuild();
        m_view->scrollToTop();
        return;
    }
    // A letter without a section is ignored, so the list stays where it is.
    const int s = int(m_indexLetters.indexOf(letter));
    if (s < 0)
        return;
    // Sections count from 1 here. With the letters A, C and #, "C" is at 1 and becomes section 2.
    m_current = s + 1;
    rebuild();
    m_view->scrollTo(m_model->index(m_model->headerRowOf(s + 1)), QAbstractItemView::PositionAtTop);
    // Near the end the list stops short of the section, or does not move at all: the header
    // follows what is on top.
    followScroll();
}

void ContactList::openRow(int row)
{
    switch (m_model->kindAt(row)) {
    case Kind::groups:
        AppRouter::navigateTo(QStringLiteral("/pages/group_chat"));
        break;
    case Kind::blacklist:
        AppRouter::navigateTo(QStringLiteral("/pages/blacklist"));
        break;
    case Kind::contact:
        // The contact item itself serves as the page's parameters.
        AppRouter::navigateTo(QStringLiteral("/pages/info"),
            NavigateOptions().withParams(
                m_model->index(row).data(ContactListModel::ContactRole).toMap()));
        break;
    // Section headers and the footer open nothing, nor does a row out of range, which kindAt
    // reports as the footer.
    default:
        break;
    }
}

void ContactList::resizeEvent(QResizeEvent *)
{
    m_view->setGeometry(rect());
    place();
}

// Runs on a resize and on each rebuild, since the bar's size hint is read afresh after its letters
// are set.
void ContactList::place()
{
    m_floating->setGeometry(0, 0, width(), ContactListDelegate::headerHeight() + 1);
    const QSize bar = m_indexBar->sizeHint();
    // Flush right and centred vertically: in a list of 400 by 600, a bar of 20 by 300 goes to
    // (380, 150).
    m_indexBar->move(width() - bar.width(), (height() - bar.height()) / 2);
}
