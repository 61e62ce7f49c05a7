/*
 * Builds the binding form and sends it. The fields write what is typed into the base class's form
 * through set(), the countdown asks the base for a code with the purpose "bind", and the confirm
 * button runs onSubmit(). That sends a copy of the form and, when the service accepts it, writes
 * the country and the number to the user info before it closes the popup.
 */
#include "account/security/bond_phone_page.h"

#include "account/pages/form_widgets.h"
#include "account/register/account_request.h"
#include "account/register/phone_code_rows.h"
#include "account/register/phone_field.h"
#include "account/register/sms_countdown.h"
#include "account/security/security_parts.h"
#include "foundation/api/index_api.h"
#include "foundation/api/user_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

// The order of the fields is part of the contract: onSubmit() reads country_num at index 1 and
// phone at index 2, so a field put before them would shift what is stored. The country starts at
// "86", so a form whose country is left alone still has one.
BondPhonePage::BondPhonePage(const QString &currentPhone, QWidget *parent)
    : SmsCodeForm(QStringLiteral("bind"),
        { { QStringLiteral("password"), QString() },
            { QStringLiteral("country_num"), QStringLiteral("86") },
            { QStringLiteral("phone"), QString() }, { QStringLiteral("code"), QString() } },
        parent)
{
    setObjectName(QStringLiteral("bondPhonePage"));
    const PageFrame frame(this,
        SecurityParts::frame(this, lg(QStringLiteral("Bind phone")))
            .scroll(PageFrame::ScrollFill::none));
    QVBoxLayout *list = frame.list;
    list->setContentsMargins(18, 12, 18, 18);
    list->setSpacing(12);

    auto *note = FormWidgets::label(
        lg(QStringLiteral("After binding, you can login with your phone number")), 14,
        FormWidgets::kText);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    list->addWidget(note);
    // With no number bound the label is not made, and originalPhoneLabel() returns null.
    if (!currentPhone.isEmpty()) {
        m_original = FormWidgets::label(lg(QStringLiteral("The original mobile number is %phone%"),
                                            { { QStringLiteral("phone"), currentPhone } }),
            13, FormWidgets::kGreyText);
        m_original->setObjectName(QStringLiteral("bondOriginalPhone"));
        m_original->setAlignment(Qt::AlignCenter);
        list->addWidget(m_original);
    }

    m_password = new InputField(lg(QStringLiteral("Enter login password")),
        SecurityParts::password(InputField::TextInputAction::next,
            [this](const QString &t) { set(QStringLiteral("password"), t); }));
    m_password->setObjectName(QStringLiteral("bondPassword"));
    list->addWidget(SecurityParts::box(m_password, lg(QStringLiteral("Password"))));

    // m_phone, m_code and m_countdown belong to the base class; they are set here, without
    // addPhoneCodeRows(), so that its accessors return the widgets in this popup's boxes.
    m_phone = new PhoneField({ lg(QStringLiteral("Enter mobile number")), QString() });
    PhoneCodeRows::storeNumber(
        m_phone, [this](const QString &key, const QString &value) { set(key, value); });
    list->addWidget(SecurityParts::box(m_phone));

    InputField::Options code;
    code.keyboardType = InputField::KeyboardType::number;
    code.textInputAction = InputField::TextInputAction::done;
    code.onChanged = [this](const QString &t) { set(QStringLiteral("code"), t); };
    // Enter in the code field stores the text again but does not submit; the confirm button does
    // that.
    code.onSubmitted = code.onChanged;
    m_code = new InputField(lg(QStringLiteral("Enter sms code")), code);
    m_code->setObjectName(QStringLiteral("bondCode"));
    // Made without a parent: the layout in codeBox() takes it in. The count starts when
    // onSendSms() yields true.
    m_countdown = new SmsCountdown([this] { return onSendSms(); });
    list->addWidget(SecurityParts::codeBox(m_code, m_countdown));
    list->addSpacing(12);

    m_confirm = FormWidgets::mainButton(lg(QStringLiteral("Confirm Binding")),
        [this] { detached(onSubmit(), "account", "bind phone"); });
    m_confirm->setObjectName(QStringLiteral("bondConfirm"));
    list->addWidget(m_confirm);
    list->addStretch(1);
}

BondPhonePage::~BondPhonePage() = default;

QCoro::Task<> BondPhonePage::onSubmit()
{
    QPointer<BondPhonePage> self(this);
    // A snapshot: edits made while the request runs change neither what is sent nor what is stored
    // afterwards.
    const Form form = m_form;
    auto call = [form] { return UserApi::bindPhone(form); };
    const auto res = co_await AccountRequest::run(QStringLiteral("phone binding"), call);
    // Without a result the popup stays open with its fields as typed.
    if (!res)
        co_return;
    // The user info is republished with the new number, so the pages showing it redraw.
    const QString country = form.at(1).second.toString();
    const QString phone = form.at(2).second.toString();
    // Both updates use local copies and run even if the popup was closed during the request, since
    // the number is bound by then; just the closing needs the page.
    co_await UserAction::updateUserData(QStringLiteral("country_num"), country);
    co_await UserAction::updateUserData(QStringLiteral("phone"), phone);
    if (self)
        UI::closePopup(self);
}
