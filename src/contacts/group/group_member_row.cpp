/*
 * The constructor lays the whole row out in one content widget and hands it to HoverBg as its
 * child, along with the tap callback. Nothing is updated afterwards, so a changed member needs a
 * new row; only the name label reacts later, when its width changes. The badge texts are not
 * stored but read back from the badge widgets.
 */
#include "contacts/group/group_member_row.h"

#include "contacts/group/group_badge.h"
#include "contacts/profile/profile_values.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/card_divider.h"
#include "shell/components/quil_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using ProfileValues::isTrue;

namespace {

// Keeps the full name apart from the shown text, so each cut starts from the whole name. Cutting
// the shown text instead would lose letters for good once the row widens again.
class ElidedName : public QLabel {
public:
    explicit ElidedName(const QString &text)
        : m_full(text)
    {
        setFont(AppTheme::current().titleMedium.font());
        // An explicit minimum replaces the label's own, which is as wide as its text and would
        // keep a long name from shrinking.
        setMinimumWidth(1);
        setToolTip(text);
        setText(text);
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

GroupMemberRow::GroupMemberRow(
    const QVariantMap &member, std::function<void()> onTap, QWidget *parent)
    : HoverBg(nullptr, std::move(onTap), parent)
    , m_member(member)
{
    setObjectName(QStringLiteral("groupMemberRow"));
    setProperty("userId", member.value(QStringLiteral("user_id")));
    auto *content = new QWidget;
    content->setAttribute(Qt::WA_TranslucentBackground);
    auto *row = new QHBoxLayout(content);
    const int pad = ri(Global::pagePadding);
    row->setContentsMargins(pad, ri(20), pad, 0);
    row->setSpacing(ri(10));
    row->addWidget(new QuilAvatar(member, r(80)), 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(ri(6));
    column->addWidget(new ElidedName(member.value(QStringLiteral("name")).toString()));
    auto *badgeRow = new QHBoxLayout;
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(ri(10));
    // Creator wins over administrator, while the mute badge is independent: a muted creator who is
    // also an administrator gets the green and the red badge.
    if (isTrue(member.value(QStringLiteral("is_creator"))))
        badgeRow->addWidget(new GroupBadge(
            lg(QStringLiteral("Group chat creator")), QColor::fromRgba(GroupBadge::kGreen)));
    else if (isTrue(member.value(QStringLiteral("is_admin"))))
        badgeRow->addWidget(new GroupBadge(lg(QStringLiteral("Group chat administrator")),
            QColor::fromRgba(GroupBadge::kBlueAccent)));
    if (isTrue(member.value(QStringLiteral("stop_chat"))))
        badgeRow->addWidget(new GroupBadge(
            lg(QStringLiteral("No speech allowed")), QColor::fromRgba(GroupBadge::kRed)));
    badgeRow->addStretch(1);
    column->addLayout(badgeRow);
    // Takes up the spare height, so the divider stays at the bottom.
    column->addStretch(1);
    auto *divider = new CardDivider;
    column->addWidget(divider);
    row->addLayout(column, 1);
    content->setMinimumHeight(ri(20) + ri(80) + ri(20));
    setChild(content);
}

QStringList GroupMemberRow::badges() const
{
    QStringList out;
    for (const GroupBadge *b : findChildren<GroupBadge *>())
        out << b->text();
    return out;
}
