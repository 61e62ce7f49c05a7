// A group's QR card ("/pages/group_qr"): the group's avatar and name, the code of the group card
// text, and "Save Picture".
#pragma once

#include "foundation/app_router.h"
#include "shell/components/qr_card_page.h"

#include <QVariantMap>

class GroupQRPage : public QrCardPage {
    Q_OBJECT
public:
    explicit GroupQRPage(const RouteParams &params, QWidget *parent = nullptr);

    // The group card text: the QR web prefix, "g/" and the group id.
    static QString qrTextOf(const QString &groupId);

    const QVariantMap &group() const { return m_group; }

private:
    QVariantMap m_group;
};
