/*
 * Lays out member cells, and an optional add cell after them, in rows without a layout of its own.
 * setMembers() and setAddCell() build the cells, and place() gives each its rectangle from the
 * current widths. Both then call updateGeometry(), because the height follows from the number of
 * cells. A tap on a member that may be opened comes out as memberTapped.
 */
#include "contacts/group/group_member_grid.h"

#include "foundation/global.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel *nameLabel(const QString &name, int width)
{
    auto *label = new QLabel;
    label->setAlignment(Qt::AlignHCenter);
    // The name is cut to the cell's width, and the tooltip keeps it whole.
    label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, qMax(1, width)));
    label->setToolTip(name);
    return label;
}

} // namespace

GroupMemberGrid::GroupMemberGrid(QWidget *parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

int GroupMemberGrid::cellWidth() const
{
    const QWidget *w = window();
    const int windowWidth = w && w != this ? w->width() : width();
    // A sixth of the window's width inside the page padding, but no narrower than an avatar. With
    // a window of 400 and a scaled padding of 20, (400 - 40) / 6 gives 60.
    return qMax(ri(kAvatarSize), (windowWidth - 2 * ri(Global::pagePadding)) / 6);
}

int GroupMemberGrid::columns() const
{
    return qMax(1, width() / qMax(1, cellWidth()));
}

int GroupMemberGrid::cellHeight() const
{
    // The avatar, the gap of 5 that setMembers() puts under it, and one line of text; the two gaps
    // must stay equal.
    return ri(kAvatarSize) + ri(5) + fontMetrics().height();
}

void GroupMemberGrid::setMembers(
    const QVariantList &members, std::function<bool(const QVariantMap &)> opens)
{
    qDeleteAll(m_cells);
    m_cells.clear();
    const int w = cellWidth();
    for (const QVariant &v : members) {
        const QVariantMap member = v.toMap();
        auto *cell = new QWidget;
        auto *column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(ri(5));
        column->addWidget(new QuilAvatar(member, r(kAvatarSize)), 0, Qt::AlignHCenter);
        column->addWidget(nameLabel(member.value(QStringLiteral("name")).toString(), w));
        const bool open = opens && opens(member);
        // Stays empty for a member that may not be opened, and for every member when `opens` is
        // not set.
        std::function<void()> onTap;
        if (open)
            onTap = [this, member] { emit memberTapped(member); };
        auto *tap = new QuilButtonWidget(cell, std::move(onTap), this);
        tap->setHoverHighlight(false);
        tap->setObjectName(QStringLiteral("memberCell"));
        tap->setProperty("userId", member.value(QStringLiteral("user_id")));
        tap->setProperty("opens", open);
        // A child added to a parent that is already visible stays hidden until it is shown.
        tap->show();
        m_cells.append(tap);
    }
    if (m_add)
        m_add->raise();
    place();
    updateGeometry();
}

void GroupMemberGrid::setAddCell(std::function<void()> onTap)
{
    // The old cell goes first and the pointer is cleared, since place() and heightForWidth() count
    // the add cell by it. An empty onTap therefore just removes the cell.
    delete m_add;
    m_add = nullptr;
    if (onTap) {
        auto *box = new QWidget;
        auto *row = new QHBoxLayout(box);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(new AssetImage(QStringLiteral("assets/images/add_group_member.png"),
                           QSizeF(r(kAvatarSize), r(kAvatarSize))),
            0, Qt::AlignHCenter | Qt::AlignTop);
        auto *button = new QuilButtonWidget(box, std::move(onTap), this);
        button->setHoverHighlight(false);
        m_add = button;
        m_add->setObjectName(QStringLiteral("addMemberCell"));
        m_add->show();
    }
    place();
    updateGeometry();
}

int GroupMemberGrid::heightForWidth(int width) const
{
    const int count = int(m_cells.size()) + (m_add ? 1 : 0);
    if (count == 0)
        return 0;
    const int cols = qMax(1, width / qMax(1, cellWidth()));
    // Rounds up, so a part-filled row counts: 13 cells in 6 columns give (13 + 5) / 6 = 3 rows,
    // with two gaps between them.
    const int rows = (count + cols - 1) / cols;
    return rows * cellHeight() + (rows - 1) * ri(kRowGap);
}

QSize GroupMemberGrid::sizeHint() const
{
    // As wide as one cell at least; the rows wrap to whatever width the page gives.
    const int w = qMax(width(), cellWidth());
    return { cellWidth(), heightForWidth(w) };
}

void GroupMemberGrid::resizeEvent(QResizeEvent *)
{
    place();
}

bool GroupMemberGrid::event(QEvent *e)
{
    // The cells follow the window's width, which may change without this widget's.
    if (e->type() == QEvent::ParentChange || e->type() == QEvent::Show)
        place();
    return QWidget::event(e);
}

void GroupMemberGrid::place()
{
    const int w = cellWidth();
    const int h = cellHeight();
    const int cols = columns();
    QList<QWidget *> all = m_cells;
    if (m_add)
        all.append(m_add);
    for (int i = 0; i < all.size(); ++i) {
        // Cells fill row by row: with 6 columns, index 7 lands in row 1, column 1. The add cell
        // comes last and is only as tall as an avatar, having no name below it.
        const int row = i / cols, col = i % cols;
        all.at(i)->setGeometry(
            col * w, row * (h + ri(kRowGap)), w, i < m_cells.size() ? h : ri(kAvatarSize));
    }
}
