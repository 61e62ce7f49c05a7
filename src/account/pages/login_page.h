// The sign-in page: account and password, posted with the device id; the answer signs the user
// in and opens the home shell. It also leads to registration and password recovery.
#pragma once

#include "foundation/route_observer.h"

#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <qcorotask.h>

#include <optional>

class InputField;
class QLabel;
class PcControlBar;
class QuilButtonWidget;

class LoginPage : public QWidget, public RouteAware {
    Q_OBJECT
public:
    explicit LoginPage(QWidget *parent = nullptr);
    ~LoginPage() override;

    // The sign-in request; returns when the attempt has ended and never throws. While it runs,
    // the loading overlay's Cancel ends the attempt: the page is usable again at once.
    QCoro::Task<> onSubmitForm();

    bool isBusy() const { return m_busy; }
    // {"username", "password"} as typed.
    const QVariantMap &form() const { return m_form; }
    InputField *accountField() const { return m_account; }
    InputField *passwordField() const { return m_password; }
    QuilButtonWidget *loginButton() const { return m_login; }
    QuilButtonWidget *forgotPasswordLink() const { return m_forgot; }
    QuilButtonWidget *registerLink() const { return m_register; }
    PcControlBar *controlBar() const { return m_controlBar; }
    // Why the last session ended (signed out elsewhere, ended by the service); null when the page
    // has nothing to say.
    QLabel *notice() const { return m_notice; }

    // Keeps only the characters an account name may hold: ASCII letters, digits, underscore.
    static QString filterAccount(const QString &text);

    // RouteAware: back from a page pushed above (registration, recovery).
    void didPopNext() override;

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;

private:
    class TopBar;
    QWidget *content();
    QWidget *logo();

    std::optional<QSizeF> m_backgroundSize; // the picture's own size, read at the first paint
    bool m_busy = false;
    quint64 m_attempt = 0; // an ended attempt leaves the state of a later one alone
    QVariantMap m_form;
    bool m_subscribed = false;
    InputField *m_account = nullptr;
    InputField *m_password = nullptr;
    QuilButtonWidget *m_login = nullptr;
    QuilButtonWidget *m_forgot = nullptr;
    QuilButtonWidget *m_register = nullptr;
    PcControlBar *m_controlBar = nullptr;
    QLabel *m_notice = nullptr;
};
