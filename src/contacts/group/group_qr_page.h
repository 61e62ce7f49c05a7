// A group's QR card ("/pages/group_qr"): the group's avatar and name, the code of the group card
// text, and "Save Picture".
#pragma once

#include "foundation/app_router.h"

#include <QVariantMap>
#include <QWidget>

class QrCard;
class SmallButton;

class GroupQRPage : public QWidget {
    Q_OBJECT
public:
    explicit GroupQRPage(const RouteParams &params, QWidget *parent = nullptr);

    // The group card text: the QR web prefix, "g/" and the group id.
    static QString qrTextOf(const QString &groupId);

    const QVariantMap &group() const { return m_group; }
    QrCard *card() const { return m_card; }
    SmallButton *saveButton() const { return m_save; }
    void saveQr();

private:
    QVariantMap m_group;
    QrCard *m_card = nullptr;
    SmallButton *m_save = nullptr;
};
