// Removes the signed-in account on the service after the login password and two confirmations,
// then forgets it locally and opens the sign-in page with nothing to go back to.
#pragma once

#include <QWidget>

#include <qcorotask.h>

class InputField;
class SmallButton;

class RemovePage : public QWidget {
    Q_OBJECT
public:
    explicit RemovePage(QWidget *parent = nullptr);

    InputField *passwordField() const { return m_password; }
    SmallButton *submitButton() const { return m_submit; }
    QString password() const { return m_form; }

    // Asks "Are you sure you want to delete this account?", then removes it.
    void onSubmit();

private:
    QCoro::Task<> remove();

    QString m_form; // the typed password
    InputField *m_password = nullptr;
    SmallButton *m_submit = nullptr;
};
