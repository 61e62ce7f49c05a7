/*
 * Builds the password recovery page and submits its form. The field callbacks copy what is typed
 * into the form kept by the base class, and `onSubmit` reads that form rather than the widgets.
 * Both the confirm button and the second password field's submit callback lead to `onSubmit`,
 * which sends the request through `AccountRequest::run` and, on success, shows a dialog that leads
 * back to login.
 */
#include "account/register/find_password_page.h"

#include "account/pages/form_widgets.h"
#include "account/register/account_request.h"
#include "account/register/phone_field.h"
#include "account/register/return_to_login.h"
#include "account/register/sms_countdown.h"
#include "foundation/api/index_api.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/app_window_listener.h"
#include "shell/components/asset_image.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/page_frame.h"
#include "shell/pc_control_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 340;
// The band under the title.
constexpr QRgb kBlueBand = 0x662196F3;

} // namespace

// The base receives the form's starting fields. The country number begins as 86 and the others are
// empty; the callbacks in `content` store under these same key names, so a renamed key has to
// change in both places.
FindPasswordPage::FindPasswordPage(QWidget *parent)
    : SmsCodeForm(QStringLiteral("find_password"),
        { { QStringLiteral("country_num"), QStringLiteral("86") },
            { QStringLiteral("phone"), QString() }, { QStringLiteral("code"), QString() },
            { QStringLiteral("password"), QString() },
            { QStringLiteral("confirm_password"), QString() } },
        parent)
{
    setObjectName(QStringLiteral("findPasswordPage"));
    // `content()` runs inside the constructor body, when the base and this class's members are
    // already initialised, so it can use the form and assign the widget pointers.
    FormWidgets::windowPage(this, content(), 2);

    AppWindowListener::getInstance().setFindPasswordWindowSize();
}

FindPasswordPage::~FindPasswordPage() = default;

QWidget *FindPasswordPage::content()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("findPasswordForm"));
    box->setFixedWidth(kColumnWidth);
    QVBoxLayout *column = PageFrame::bareColumn(box);

    auto *title = new FormWidgets::BandTitle(lg(QStringLiteral("Find password")));
    title->setObjectName(QStringLiteral("findPasswordTitle"));
    title->setBandColor(QColor::fromRgba(kBlueBand));
    column->addWidget(title);
    column->addSpacing(10);
    auto *explain = FormWidgets::label(
        lg(QStringLiteral("Retrieve using a bound phone. If not bound, please contact customer "
                          "service for retrieval")),
        13, FormWidgets::kGreyText);
    // Lets the long sentence break into lines within the fixed column width.
    explain->setWordWrap(true);
    column->addWidget(explain);
    column->addSpacing(18);

    addPhoneCodeRows(column, lg(QStringLiteral("Enter mobile number")), QStringLiteral("code"),
        QStringLiteral("findPasswordCode"));

    const auto storePassword = [this](const QString &t) { set(QStringLiteral("password"), t); };
    // This field gets just the storing callback; submitting is left to the confirmation field and
    // the button.
    m_password = FormWidgets::iconField(lg(QStringLiteral("Enter the password")),
        QStringLiteral("assets/images/input_lock.png"), true, InputField::TextInputAction::done,
        storePassword);
    m_password->setObjectName(QStringLiteral("findPasswordPassword"));
    column->addWidget(m_password);
    column->addWidget(FormWidgets::divider());
    const auto storeConfirm
        = [this](const QString &t) { set(QStringLiteral("confirm_password"), t); };
    m_confirm = FormWidgets::iconField(lg(QStringLiteral("Enter the password again")),
        QStringLiteral("assets/images/input_lock.png"), true, InputField::TextInputAction::done,
        storeConfirm, [this, storeConfirm](const QString &t) {
            // Store first: `onSubmit` copies the form as soon as it starts, so the other order
            // could send an outdated confirmation.
            storeConfirm(t);
            detached(onSubmit(), "account", "find password");
        });
    m_confirm->setObjectName(QStringLiteral("findPasswordConfirm"));
    column->addWidget(m_confirm);
    column->addWidget(FormWidgets::divider());
    column->addSpacing(24);

    m_confirmButton = FormWidgets::mainButton(lg(QStringLiteral("Confirm")),
        [this] { detached(onSubmit(), "account", "find password"); });
    m_confirmButton->setObjectName(QStringLiteral("findPasswordButton"));
    column->addWidget(m_confirmButton);
    return box;
}

QCoro::Task<> FindPasswordPage::onSubmit()
{
    // The page can be destroyed while the request is pending. The guarded pointer turns null then,
    // and it has to be tested after the await before the page is touched.
    QPointer<FindPasswordPage> self(this);
    // A copy, so edits made while the request is pending do not change what is sent, and the
    // closure does not depend on the page. Both passwords go out as typed.
    const Form form = m_form;
    auto call = [form] { return IndexApi::postFindPassword(form); };
    const auto res = co_await AccountRequest::run(QStringLiteral("password recovery"), call);
    // An empty result means `run` has already dealt with the failure, so the page simply stays as
    // it is.
    if (!res || !self)
        co_return;
    // The callback runs later, when the dialog is answered, so it captures the guarded pointer
    // instead of `this`. If the page is gone by then, a null pointer is passed on rather than a
    // dangling one.
    UI::dialog(lg(QStringLiteral("Password reset successful, please go to login")), {},
        [self] { ReturnToLogin::from(self); });
}
