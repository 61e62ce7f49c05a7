// The signed-in user's QR card ("/pages/my_qr"): the avatar and name, the code of the user card
// text with the avatar over its middle, and "Save Picture". Follows the user info.
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>

class QrCard;
class SmallButton;

class MyQRPage : public QWidget {
    Q_OBJECT
public:
    explicit MyQRPage(QWidget *parent = nullptr);

    // The user card text: the QR web prefix, "u/" and the user's `id` ("" when absent).
    static QString qrTextOf(const QVariantMap &userInfo);

    const QVariantMap &info() const { return m_info; }
    // The marked part: what the saved picture shows.
    QrCard *card() const { return m_card; }
    SmallButton *saveButton() const { return m_save; }
    void saveQr();

private:
    void onInfoChange();
    void apply();

    QVariantMap m_info;
    QrCard *m_card = nullptr;
    SmallButton *m_save = nullptr;
};
