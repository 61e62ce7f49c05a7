// The signed-in user's balance and frozen amount from the user info, with a "Withdrawal" tab
// that does nothing yet.
#pragma once

#include <QVariant>
#include <QWidget>

#include <qcorotask.h>

class QLabel;
class QuilButtonWidget;

class WalletPage : public QWidget {
    Q_OBJECT
public:
    explicit WalletPage(QWidget *parent = nullptr);

    // The zh_CN currency form whatever the interface language: "¥1,234.50", "-¥5.00". A text
    // that reads as a number counts as that number; anything else, and nothing, as 0.
    static QString formatAmount(const QVariant &amount);

    QLabel *moneyLabel() const { return m_money; }
    QLabel *frozenLabel() const { return m_frozen; }
    QuilButtonWidget *cashOutButton() const { return m_cashOut; }

private:
    static QCoro::Task<> loadData();
    void refresh();

    QLabel *m_money = nullptr;
    QLabel *m_frozen = nullptr;
    QuilButtonWidget *m_cashOut = nullptr;
};
