// The registration page: avatar, name, phone with its country, the SMS code, the password twice
// and the licence tick; "Register" posts the form as typed and leads back to the sign-in page.
#pragma once

#include "account/register/sms_code_form.h"

#include <functional>

class QuilButtonWidget;

class RegisterPage : public SmsCodeForm {
    Q_OBJECT
public:
    // The picture picker of "Select from the album": a local path, "" when cancelled. Tests
    // install their own; the default opens the file dialog for one image.
    static inline std::function<QString()> pickImage;

    explicit RegisterPage(QWidget *parent = nullptr);
    ~RegisterPage() override;

    // The form: avatar, name, country_num, phone, sms_code, password, confirm_password,
    // invite_code.
    bool agreed() const { return m_agreed; }

    QWidget *avatarFrame() const;
    InputField *nameField() const { return m_name; }
    InputField *passwordField() const { return m_password; }
    InputField *confirmField() const { return m_confirm; }
    QuilButtonWidget *agreementRow() const { return m_agreementRow; }
    QuilButtonWidget *licenseLink() const { return m_license; }
    QuilButtonWidget *registerButton() const { return m_register; }
    QuilButtonWidget *loginLink() const { return m_login; }

    void toggleAgreement();
    QCoro::Task<> showAvatarAction();
    // Crops the picture, then uploads the square as the avatar.
    void showCropper(const QString &path);
    QCoro::Task<> uploadAvatar(QString jpegPath);
    QCoro::Task<> onSubmitForm();

private:
    class AvatarFrame;
    class AgreementFace;
    QWidget *content();

    bool m_agreed = false;
    AvatarFrame *m_avatar = nullptr;
    InputField *m_name = nullptr;
    InputField *m_password = nullptr;
    InputField *m_confirm = nullptr;
    AgreementFace *m_agreementFace = nullptr;
    QuilButtonWidget *m_agreementRow = nullptr;
    QuilButtonWidget *m_license = nullptr;
    QuilButtonWidget *m_register = nullptr;
    QuilButtonWidget *m_login = nullptr;
};
