/*
 * Lets the user search and tick contacts, then passes the ticked ones to a callback. Text from the
 * search row goes to load, which reads candidates from the database and has rebuild turn them into
 * model rows for the delegate to paint. Ticks live in m_selected as positions in m_candidates, so
 * they hold only until the next load replaces that list; the model roles are copies for painting.
 * Model row 0 is reserved for the header cell, so candidate i sits in row i + 1, and m_candidates
 * and the rows must change together.
 */
#include "contacts/contact_select_page.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/model/contact_model.h"
#include "shell/components/asset_icon.h"
#include "shell/components/asset_image.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/input_field.h"
#include "shell/components/picker_frame.h"
#include "shell/components/picker_search_row.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_search_box.h"
#include "shell/components/row_list_view.h"
#include "shell/components/small_button.h"
#include "shell/components/tap_area.h"
#include "shell/page_frame.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {
constexpr int kCandidateRole = Qt::UserRole + 1;
constexpr int kCheckedRole = Qt::UserRole + 2;
constexpr int kMemberRole = Qt::UserRole + 3;
constexpr qreal kAvatarUnits = 80;
constexpr qreal kMarkUnits = 36;
constexpr qreal kRowInset = 20;
} // namespace

// Paints a candidate row: the round check mark, the avatar and the shown name.
class ContactSelectPage::Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(ContactSelectPage *page)
        : QStyledItemDelegate(page)
        , m_page(page)
    {
    }
    // The inset is in plain pixels while the avatar is scaled, and the last pixel is the
    // divider's. If r(80) came to 40, a row would be 40 + 2 * 20 + 1 = 81 high.
    static int rowHeight() { return qRound(r(kAvatarUnits) + 2 * kRowInset) + 1; }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.row() == 0) {
            // The header cell is a real widget laid over row 0, so the row takes its height from
            // it. Without a header the row stays in the model at height 0, which keeps the row
            // numbers of the candidates the same in both cases.
            QWidget *cell = m_page->m_header;
            return QSize(option.rect.width(), cell ? cell->sizeHint().height() : 0);
        }
        return QSize(option.rect.width(), rowHeight());
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        if (index.row() == 0)
            return;
        const AppTheme &theme = AppTheme::current();
        QPainter &p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF rect = option.rect;
        // Members take no tap, so they get no hover or press highlight either.
        const bool lit = option.state & (QStyle::State_MouseOver | QStyle::State_Sunken)
            && !index.data(kMemberRole).toBool();
        p.fillRect(rect, Qt::white);
        const qreal side = ri(Global::pagePadding);
        const qreal mark = r(kMarkUnits);
        const QRectF markBox(rect.left() + side, rect.center().y() - mark / 2, mark, mark);
        const bool member = index.data(kMemberRole).toBool();
        // Only the mark is faded; the opacity goes back to 1 before the avatar and name are drawn.
        if (member)
            p.setOpacity(0.35);
        AssetIcon::paint(p, markBox,
            member || index.data(kCheckedRole).toBool()
                ? QStringLiteral("assets/images/radio_1.png")
                : QStringLiteral("assets/images/radio_0.png"));
        p.setOpacity(1);
        // The highlight area starts right of the mark and stops one pixel above the bottom,
        // leaving that pixel for the divider drawn at row.bottom().
        const QRectF row(
            markBox.right(), rect.top(), rect.right() - markBox.right(), rect.height() - 1);
        if (lit)
            p.fillRect(row, theme.highlight);
        const QVariantMap c = index.data(kCandidateRole).toMap();
        const qreal avatar = r(kAvatarUnits);
        const QRectF avatarBox(row.left() + side, row.center().y() - avatar / 2, avatar, avatar);
        QuilAvatar::paint(p, avatarBox, c);
        const QString shown = index.data(Qt::DisplayRole).toString();
        const QFont font = QuilFont::fromStyle(theme.titleMedium);
        p.setFont(font);
        p.setPen(theme.titleMedium.color);
        const qreal left = avatarBox.right() + 10;
        // The width stops one page padding short of the right edge, and the name is elided to that
        // same width so it cannot run past it.
        const QRectF text(left, row.top(), row.right() - side - left, row.height());
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetricsF(font).elidedText(shown, Qt::ElideRight, text.width()));
        p.fillRect(QRectF(left, row.bottom(), rect.right() - left, 1), theme.divider);
        p.restore();
    }

private:
    ContactSelectPage *m_page;
};

ContactSelectPage::ContactSelectPage(OnSelected onSelected, QWidget *headerCell, QWidget *parent)
    : QWidget(parent)
    , m_onSelected(std::move(onSelected))
    , m_header(headerCell)
{
    setObjectName(QStringLiteral("ContactSelectPage"));

    auto *cancelText = PickerFrame::barText(lg(QStringLiteral("Cancel")));
    cancelText->setContentsMargins(0, 0, 10, 0);
    m_cancel = new QuilButtonWidget(cancelText, [this] { UI::closePopup(this); });
    m_cancel->setObjectName(QStringLiteral("pickerCancel"));
    SmallButton::Options doneOptions;
    doneOptions.disable = true;
    m_done = new SmallButton(
        [this] {
            // The selection is checked here too, so an empty one is not handed over whatever state
            // the button is in. Duplicates are dropped only at this point; the ticks themselves
            // stay as the user set them.
            if (!m_selected.isEmpty() && m_onSelected)
                m_onSelected(distinctById(selection()));
        },
        lg(QStringLiteral("Done")), doneOptions);
    m_done->setObjectName(QStringLiteral("pickerDone"));
    const PickerFrame frame(this, m_cancel, lg(QStringLiteral("Select contacts")), m_done,
        [this](const QString &text) { load(text); });
    m_searchRow = frame.searchRow;
    m_model = new QStandardItemModel(this);
    m_list = frame.list;
    m_list->setObjectName(QStringLiteral("pickerList"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new Delegate(this));
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &i) { tapRow(i.row()); });
    // Avatars may arrive after their rows were painted. The handler does not work out which rows
    // use the image, so it repaints the whole viewport; a failed load gives nothing new to draw.
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
        [this](const QString &, bool ok) {
            if (ok)
                m_list->viewport()->update();
        });
    // Creates row 0 and places the header cell before the first load, so the header shows while
    // the candidates are being read and also when that read fails.
    rebuild();
    load(QString());
}

QVariantList ContactSelectPage::selection() const
{
    QVariantList out;
    for (int i : m_selected)
        out.append(m_candidates.at(i));
    return out;
}

// Keeps the first entry of each id and the order of the rest: ids 5, 7, 5 give 5, 7, with the
// values of the first 5.
QVariantList ContactSelectPage::distinctById(const QVariantList &contacts)
{
    QVariantList out;
    QSet<QString> seen;
    for (const QVariant &c : contacts) {
        const QString id = c.toMap().value(QStringLiteral("user_id")).toString();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        out.append(c);
    }
    return out;
}

void ContactSelectPage::enterSearchMode()
{
    m_searchRow->enterSearchMode();
}

void ContactSelectPage::tapRow(int row)
{
    // Row 3 is candidate 2. Row 0 gives -1 and is ignored, as is a row past the last candidate.
    const int i = row - 1;
    if (i < 0 || i >= m_candidates.size() || isMember(i))
        return;
    // A second tap removes the position, and ticking it again appends it at the end, so the order
    // follows the latest tick.
    if (m_selected.contains(i))
        m_selected.removeOne(i);
    else
        m_selected.append(i);
    m_model->item(row)->setData(m_selected.contains(i), kCheckedRole);
    updateDone();
}

bool ContactSelectPage::isMember(int candidate) const
{
    return m_memberIds.contains(
        m_candidates.at(candidate).toMap().value(QStringLiteral("user_id")).toString());
}

bool ContactSelectPage::isMemberRow(int row) const
{
    const int i = row - 1;
    return i >= 0 && i < m_candidates.size() && isMember(i);
}

void ContactSelectPage::markMembers(const QSet<QString> &userIds)
{
    m_memberIds = userIds;
    // Ticks on new members must go before the loop below copies m_selected into the checked role,
    // and before the count on "Done" is refreshed.
    m_selected.removeIf([this](int i) { return isMember(i); });
    for (int i = 0; i < m_candidates.size(); ++i) {
        QStandardItem *item = m_model->item(i + 1);
        item->setData(isMember(i), kMemberRole);
        item->setData(m_selected.contains(i), kCheckedRole);
    }
    updateDone();
}

QCoro::Task<> ContactSelectPage::load(QString keyword)
{
    // The page can be closed while the read is pending, so it is watched through a QPointer, and
    // self is tested before m_sequence is touched. The keyword is a by-value parameter, so it
    // lives in the coroutine across the wait.
    QPointer<ContactSelectPage> self(this);
    const quint64 sequence = ++m_sequence;
    DbRows rows;
    try {
        rows = co_await ContactModel().getAllSearchList(keyword);
    } catch (const std::exception &e) {
        // A failed read leaves the current candidates and ticks in place, and candidatesLoaded is
        // not emitted.
        qWarning("[contact] picker candidates not read: %s", e.what());
        co_return;
    }
    // Only the answer to the text now in the box is shown.
    if (!self || sequence != m_sequence)
        co_return;
    m_candidates.clear();
    for (const DbRow &r : rows)
        m_candidates.append(r);
    // The ticks are positions in the old list and would point at other people in the new one.
    m_selected.clear();
    rebuild();
    emit candidatesLoaded();
}

void ContactSelectPage::rebuild()
{
    // Row 0 stays for good: replacing it would delete the header cell it holds.
    if (m_model->rowCount() == 0) {
        m_model->appendRow(new QStandardItem);
        if (m_header)
            m_list->setIndexWidget(m_model->index(0, 0), m_header);
    }
    // Removes the candidate rows only, from row 1 on.
    if (m_model->rowCount() > 1)
        m_model->removeRows(1, m_model->rowCount() - 1);
    QList<QStandardItem *> items;
    items.reserve(m_candidates.size());
    for (const QVariant &c : std::as_const(m_candidates)) {
        auto *item = new QStandardItem;
        item->setData(c, kCandidateRole);
        // The user's own name for the person, as the contact list shows it: the remark, else
        // the nickname.
        item->setData(c.toMap().value(QStringLiteral("name")), Qt::DisplayRole);
        item->setData(false, kCheckedRole);
        // The member ids outlive a load, so people already in the group are marked again after
        // each search, and markMembers may be called before the candidates arrive.
        item->setData(m_memberIds.contains(c.toMap().value(QStringLiteral("user_id")).toString()),
            kMemberRole);
        items.append(item);
    }
    // Added in one call, so the view is told of one insertion instead of one for each candidate.
    m_model->invisibleRootItem()->appendRows(items);
    updateDone();
}

void ContactSelectPage::updateDone()
{
    PickerFrame::showDoneCount(m_done, m_selected.size());
}
