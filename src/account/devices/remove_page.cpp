/*
 * Builds the account cancellation page and carries the cancellation out. Typed text is mirrored
 * into m_form, and both the button and the password field's submit action lead to onSubmit(),
 * which asks for confirmation before it starts remove(). That coroutine sends the password; a
 * refusal or an exception from the request leaves the user on this page, while success runs the
 * local clean-up and then opens the sign-in page.
 */
#include "account/devices/remove_page.h"

#include "account/security/security_parts.h"
#include "foundation/api/user_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/quil_encrypt.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/components/asset_image.h"
#include "shell/components/input_field.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

RemovePage::RemovePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("removePage"));
    const AppTheme &theme = AppTheme::current();
    const PageFrame frame(this,
        PageFrame::Options()
            .background(theme.pageBackground)
            .borderless()
            .title(lg(QStringLiteral("Account cancellation")))
            .scroll(PageFrame::ScrollFill::body));
    const int pad = ri(Global::pagePadding);
    QVBoxLayout *list = frame.list;
    list->setContentsMargins(pad, ri(60), pad, ri(30));

    list->addWidget(
        new AssetImage(QStringLiteral("assets/images/waring.png"), QSizeF(r(200), r(200))), 0,
        Qt::AlignHCenter);
    list->addSpacing(ri(40));
    auto *warning = new QLabel(lg(QStringLiteral("After canceling the account, all user data will "
                                                 "be deleted and cannot be revoked. Are you sure "
                                                 "you want to cancel this account?")));
    warning->setObjectName(QStringLiteral("removeWarning"));
    // QLabel guesses the format by default; plain text keeps a translation containing markup
    // characters from being rendered as rich text.
    warning->setTextFormat(Qt::PlainText);
    warning->setWordWrap(true);
    warning->setAlignment(Qt::AlignHCenter);
    warning->setFont(theme.titleMedium.font());
    list->addWidget(warning);
    list->addSpacing(ri(60));

    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("passwordBox"));
    PageFrame::paintBackground(box, Qt::white);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(pad, ri(20), pad, ri(20));
    boxRow->setSpacing(ri(30));
    auto *label = new QLabel(lg(QStringLiteral("Password")));
    label->setFont(theme.titleMedium.font());
    boxRow->addWidget(label);
    // The field's submit callback calls onSubmit() like the button does, so neither way skips the
    // confirmation.
    m_password = new InputField(lg(QStringLiteral("Enter login password")),
        SecurityParts::password(
            InputField::TextInputAction::done, [this](const QString &text) { m_form = text; },
            [this] { onSubmit(); }));
    boxRow->addWidget(m_password, 1);
    list->addWidget(box);
    list->addSpacing(ri(80));

    SmallButton::Options big;
    big.bigButton = true;
    m_submit = new SmallButton([this] { onSubmit(); }, lg(QStringLiteral("Confirm remove")), big);
    list->addWidget(m_submit);
    list->addStretch(1);
}

void RemovePage::onSubmit()
{
    // The answer to the dialog comes later, when the page may already be closed; then nothing is
    // sent.
    QPointer<RemovePage> self(this);
    UI::confirm(lg(QStringLiteral("Are you sure you want to delete this account?")), [self] {
        if (self)
            detached(self->remove(), "remove", "account removal");
    });
}

QCoro::Task<> RemovePage::remove()
{
    // Copied before the first co_await. No member is read after it, so the coroutine can finish
    // even if the page is destroyed during the request, and later typing doesn't change what was
    // sent.
    const QString password = m_form;
    // Each early return below has to hide the indicator itself, as nothing does it on leaving the
    // scope.
    UI::showLoading();
    try {
        const ResponseMap res = co_await UserApi::removeUser(password);
        // A 401 comes back as an answer; the REST client has already shown the sign-in page.
        if (!res.isSuccess()) {
            // Stops before UserAction::remove(), so a refused request, for instance one with a
            // wrong password, doesn't trigger the local clean-up.
            UI::hideLoading();
            co_return;
        }
    } catch (const QuilEncryptError &) {
        // Nothing was sent; the reason stays out of the console with the password.
        UI::hideLoading();
        qWarning().noquote()
            << "[remove] ============注销时发生错误： the password could not be encoded";
        UI::toast(lg(QStringLiteral("Operation failed")));
        co_return;
    } catch (const std::exception &e) {
        // Handlers are tried in order, so encoding errors are taken above and their text never
        // reaches this log line. The clean-up is skipped here as well.
        UI::hideLoading();
        qWarning().noquote() << "[remove] ============注销时发生错误：" << e.what();
        co_return;
    }
    // The account is gone on the service: whatever the clean-up meets, the sign-in page opens.
    co_await UserAction::remove();
    UI::hideLoading();
    const QString login = QStringLiteral("/pages/login");
    // Clearing the stack on the root navigator keeps the user from going back to pages of the
    // removed account.
    AppRouter::navigateTo(
        login, NavigateOptions().clearingStack().inContext(AppRouter::rootNavigator()));
}
