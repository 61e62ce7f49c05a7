// The registration page: avatar, name, phone with its country, the SMS code, the password twice
// and the licence tick; "Register" posts the form as typed and leads back to the sign-in page.
#pragma once

#include "foundation/request.h"

#include <QWidget>

#include <qcorotask.h>

#include <functional>

class InputField;
class PhoneField;
class QuilButtonWidget;
class SmsCountdown;

class RegisterPage : public QWidget {
    Q_OBJECT
public:
    // The picture picker of "Select from the album": a local path, "" when cancelled. Tests
    // install their own; the default opens the file dialog for one image.
    static inline std::function<QString()> pickImage;

    explicit RegisterPage(QWidget *parent = nullptr);
    ~RegisterPage() override;

    // avatar, name, country_num, phone, sms_code, password, confirm_password, invite_code.
    const Form &form() const { return m_form; }
    QString value(const QString &key) const;
    bool agreed() const { return m_agreed; }

    QWidget *avatarFrame() const;
    InputField *nameField() const { return m_name; }
    PhoneField *phoneField() const { return m_phone; }
    InputField *codeField() const { return m_code; }
    InputField *passwordField() const { return m_password; }
    InputField *confirmField() const { return m_confirm; }
    SmsCountdown *countdown() const { return m_countdown; }
    QuilButtonWidget *agreementRow() const { return m_agreementRow; }
    QuilButtonWidget *licenseLink() const { return m_license; }
    QuilButtonWidget *registerButton() const { return m_register; }
    QuilButtonWidget *loginLink() const { return m_login; }

    void toggleAgreement();
    QCoro::Task<> showAvatarAction();
    // Crops the picture, then uploads the square as the avatar.
    void showCropper(const QString &path);
    QCoro::Task<> uploadAvatar(QString jpegPath);
    QCoro::Task<bool> onSendSms();
    QCoro::Task<> onSubmitForm();

private:
    class AvatarFrame;
    class AgreementFace;
    void set(const QString &key, const QString &value);
    QWidget *content();

    bool m_agreed = false;
    Form m_form;
    AvatarFrame *m_avatar = nullptr;
    InputField *m_name = nullptr;
    PhoneField *m_phone = nullptr;
    InputField *m_code = nullptr;
    InputField *m_password = nullptr;
    InputField *m_confirm = nullptr;
    SmsCountdown *m_countdown = nullptr;
    AgreementFace *m_agreementFace = nullptr;
    QuilButtonWidget *m_agreementRow = nullptr;
    QuilButtonWidget *m_license = nullptr;
    QuilButtonWidget *m_register = nullptr;
    QuilButtonWidget *m_login = nullptr;
};
