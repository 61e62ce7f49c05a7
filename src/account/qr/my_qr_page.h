// The signed-in user's QR card ("/pages/my_qr"): the avatar and name, the code of the user card
// text with the avatar over its middle, and "Save Picture". Follows the user info.
#pragma once

#include "shell/components/qr_card_page.h"

#include <QVariantMap>

class MyQRPage : public QrCardPage {
    Q_OBJECT
public:
    explicit MyQRPage(QWidget *parent = nullptr);

    // The user card text: the QR web prefix, "u/" and the user's `id` ("" when absent).
    static QString qrTextOf(const QVariantMap &userInfo);

    const QVariantMap &info() const { return m_info; }

private:
    void onInfoChange();
    void apply();

    QVariantMap m_info;
};
