// One row of the member lists: avatar, name and the role and mute badges, with a divider under
// it; a tap opens the member's profile.
#pragma once

#include "shell/components/hover_bg.h"

#include <QVariantMap>

class GroupMemberRow : public HoverBg {
    Q_OBJECT
public:
    GroupMemberRow(
        const QVariantMap &member, std::function<void()> onTap, QWidget *parent = nullptr);

    const QVariantMap &member() const { return m_member; }
    // The badge texts shown, in order.
    QStringList badges() const;

private:
    QVariantMap m_member;
};
