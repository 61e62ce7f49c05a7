/*
 * Changes or sets the account password, with the proof it asks for depending on whether the user
 * info holds a bound phone. The fields store their text in members, refresh() shows the rows that
 * fit the present state, and onSubmit() checks that state again before it picks what to send. The
 * user info's changed signal runs refresh(), so a phone bound through the link switches an open
 * page from the old password to the SMS code.
 */
#include "account/security/edit_password_page.h"

#include "account/pages/form_widgets.h"
#include "account/register/account_request.h"
#include "account/register/sms_countdown.h"
#include "account/security/bond_phone_page.h"
#include "account/security/security_parts.h"
#include "foundation/api/user_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

EditPasswordPage::EditPasswordPage(bool hasPassword, QWidget *parent)
    : QWidget(parent)
    , m_hasPassword(hasPassword)
{
    setObjectName(QStringLiteral("editPasswordPage"));
    const AppTheme &theme = AppTheme::current();
    // Made before the frame, which takes it as the trailing widget of the bar. It runs the same
    // onSubmit() as Enter in the last field.
    m_done = new SmallButton(
        [this] { detached(onSubmit(), "account", "set password"); }, lg(QStringLiteral("Done")));
    m_done->setObjectName(QStringLiteral("passwordDone"));
    const PageFrame frame(this,
        SecurityParts::frame(this, lg(QStringLiteral("Set password")), m_done)
            .scroll(PageFrame::ScrollFill::none));
    QVBoxLayout *list = frame.list;
    list->setContentsMargins(18, 12, 18, 18);
    list->setSpacing(12);

    // With a bound phone: the caption and the code box.
    m_smsRow = new QWidget;
    m_smsRow->setObjectName(QStringLiteral("passwordSmsRow"));
    auto *smsColumn = new QVBoxLayout(m_smsRow);
    smsColumn->setContentsMargins(0, 0, 0, 0);
    smsColumn->setSpacing(6);
    smsColumn->addWidget(SecurityParts::caption(lg(QStringLiteral("Password SMS verification"))));
    InputField::Options code;
    code.keyboardType = InputField::KeyboardType::number;
    code.textInputAction = InputField::TextInputAction::next;
    // Kept even while the row is hidden; onSubmit() decides whether the code is used.
    code.onChanged = [this](const QString &t) { m_smsCode = t; };
    m_code = new InputField(lg(QStringLiteral("Enter sms code")), code);
    m_code->setObjectName(QStringLiteral("passwordCode"));
    m_countdown = new SmsCountdown([this] { return onSendSms(); });
    smsColumn->addWidget(SecurityParts::codeBox(m_code, m_countdown));
    list->addWidget(m_smsRow);

    // Without one: the way to bind it.
    m_bindLink = new QuilButtonWidget(
        FormWidgets::label(lg(QStringLiteral("Please bind phone first")), 14, theme.primary.rgba()),
        [this] { detached(openBindPhone(), "account", "bind phone"); });
    m_bindLink->setObjectName(QStringLiteral("passwordBindPhone"));
    m_bindLink->setHoverHighlight(false);
    m_bindLink->setCursor(Qt::PointingHandCursor);
    list->addWidget(m_bindLink, 0, Qt::AlignLeft);

    // Without a bound phone no code confirms the change: the current password does.
    InputField::Options current = SecurityParts::password(
        InputField::TextInputAction::next, [this](const QString &t) { m_oldPassword = t; });
    // The current password takes the focus when no phone is bound and the account has a password.
    // The new password below has the opposite test on `hasPassword`, so at most one of the two
    // asks for it, and with a bound phone neither does.
    current.autofocus = !SecurityParts::hasBoundPhone(Global::userInfo().value()) && hasPassword;
    m_current = new InputField(lg(QStringLiteral("Enter login password")), current);
    m_current->setObjectName(QStringLiteral("passwordCurrent"));
    // The whole box is kept, not just the field, so that refresh() hides the label along with it.
    m_currentRow = SecurityParts::box(m_current, lg(QStringLiteral("Old password")));
    list->addWidget(m_currentRow);

    InputField::Options password = SecurityParts::password(
        InputField::TextInputAction::next, [this](const QString &t) { m_passwordText = t; });
    password.autofocus = !SecurityParts::hasBoundPhone(Global::userInfo().value()) && !hasPassword;
    m_password = new InputField(lg(QStringLiteral("Enter the password")), password);
    m_password->setObjectName(QStringLiteral("passwordNew"));
    list->addWidget(SecurityParts::box(m_password, lg(QStringLiteral("New password"))));

    m_confirm = new InputField(lg(QStringLiteral("Enter the password again")),
        SecurityParts::password(
            InputField::TextInputAction::done, [this](const QString &t) { m_confirmText = t; },
            [this] { detached(onSubmit(), "account", "set password"); }));
    m_confirm->setObjectName(QStringLiteral("passwordConfirm"));
    list->addWidget(SecurityParts::box(m_confirm, lg(QStringLiteral("Confirm password"))));
    list->addStretch(1);

    // Has to come after the last box is in the page, since it looks the labels up among the page's
    // children. Labels in rows that refresh() hides are found too, so the columns still line up
    // when such a row appears later.
    SecurityParts::alignLabels(this);
    // A phone bound meanwhile (through the link) shows the code row at once.
    connect(&Global::userInfo(), &NotifierBase::changed, this, &EditPasswordPage::refresh);
    refresh();
}

// The timer is the countdown's child: it ends with this page.
EditPasswordPage::~EditPasswordPage() = default;

// The raw text of a field, also when its row is hidden; an unknown key gives an empty string.
QString EditPasswordPage::value(const QString &key) const
{
    if (key == QLatin1String("old_password"))
        return m_oldPassword;
    if (key == QLatin1String("password"))
        return m_passwordText;
    if (key == QLatin1String("confirm_password"))
        return m_confirmText;
    if (key == QLatin1String("sms_code"))
        return m_smsCode;
    return {};
}

bool EditPasswordPage::showsSmsRow() const
{
    // Asks for the row's own hidden flag and not isVisible(), which would be false for as long as
    // the page itself is not on screen.
    return !m_smsRow->isHidden();
}

bool EditPasswordPage::asksCurrentPassword() const
{
    // m_hasPassword is fixed when the page is made, but the phone is read from the user info on
    // each call, so the answer turns false once a phone is bound.
    return m_hasPassword && !SecurityParts::hasBoundPhone(Global::userInfo().value());
}

void EditPasswordPage::refresh()
{
    // Bound: the code row alone. Not bound: the link, and the old password too if the account has
    // one.
    const bool bound = SecurityParts::hasBoundPhone(Global::userInfo().value());
    // Read before setVisible() changes it. The focus moves to the code field just when the row
    // goes from hidden to shown, so a later change of the user info does not pull it out of a
    // field being typed in.
    const bool wasShown = showsSmsRow();
    m_smsRow->setVisible(bound);
    m_bindLink->setVisible(!bound);
    m_currentRow->setVisible(asksCurrentPassword());
    if (bound && !wasShown)
        m_code->lineEdit()->setFocus();
}

QCoro::Task<bool> EditPasswordPage::onSendSms()
{
    // The result false keeps the countdown from starting, so the button stays ready.
    if (!SecurityParts::hasBoundPhone(Global::userInfo().value())) {
        UI::toast(lg(QStringLiteral("Please bind phone first")));
        co_return false;
    }
    // The call takes no number, unlike the code request of the binding form.
    auto call = [] { return UserApi::sendUpdatePasswordSms(); };
    const auto res = co_await AccountRequest::run(QStringLiteral("password sms"), call);
    co_return res.has_value();
}

QCoro::Task<> EditPasswordPage::onSubmit()
{
    const bool bound = SecurityParts::hasBoundPhone(Global::userInfo().value());
    // Blanks count as no code, but the trimming is for this test alone: the code is sent as typed.
    if (bound && m_smsCode.trimmed().isEmpty()) {
        UI::toast(lg(QStringLiteral("Enter sms code")));
        co_return;
    }
    QPointer<EditPasswordPage> self(this);
    // The code path sends no current password, as before.
    const QString oldPassword = asksCurrentPassword() ? m_oldPassword : QString();
    // Copied before the wait, so that typing during the request or closing the page does not touch
    // the values being sent.
    const QString password = m_passwordText;
    const QString confirm = m_confirmText;
    // Without a bound phone no code is sent at all, whatever the hidden field holds.
    const QString code = bound ? m_smsCode : QString();
    auto call = [oldPassword, password, confirm, code] {
        return UserApi::updatePassword(oldPassword, password, confirm, code);
    };
    const auto res = co_await AccountRequest::run(QStringLiteral("password change"), call);
    // On failure the popup stays open and keeps the typed texts for another try.
    if (!res)
        co_return;
    // The account has a password from now on, whether or not it had one before. The flag is stored
    // before the check of `self`, so it is right even if the page was closed meanwhile.
    co_await UserAction::updateUserData(QStringLiteral("password"), true);
    if (self)
        UI::closePopup(self);
}

QCoro::Task<> EditPasswordPage::openBindPhone()
{
    // Nothing is read from the popup when it returns: a binding reaches this page through the user
    // info's changed signal.
    co_await UI::fullScreenPopup(
        new BondPhonePage(SecurityParts::boundPhoneText(Global::userInfo().value())));
}
