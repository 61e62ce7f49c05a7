/*
 * Fills the user's QR card from the shared user info and keeps the two in step. The constructor
 * shows the info already held, listens for changes and then starts a reload in the background;
 * each change replaces the page's copy and fills the card again.
 */
#include "account/qr/my_qr_page.h"

#include "foundation/app_theme.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "messaging/variant_text.h"
#include "shell/components/qr_card.h"
#include "shell/page_frame.h"

namespace {

// A failed reload keeps the info shown; the page follows whatever arrives later.
QCoro::Task<> reloadInfo()
{
    auto loading = UserAction::loadInfo();
    co_await std::move(loading);
}

} // namespace

MyQRPage::MyQRPage(QWidget *parent)
    : QrCardPage("my_qr", parent)
    , m_info(Global::userInfo().value())
{
    setObjectName(QStringLiteral("myQrPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().background)
            .borderless()
            .scroll(PageFrame::ScrollFill::body));
    addCard(frame, new QrCard, QStringLiteral("myQrSave"), ri(20));

    apply();
    // Connected before the reload starts, so a change made during it is not missed.
    connect(&Global::userInfo(), &NotifierBase::changed, this, &MyQRPage::onInfoChange);
    detached(reloadInfo(), "my_qr", "reload the user info");
}

QString MyQRPage::qrTextOf(const QVariantMap &userInfo)
{
    // An id of 42 gives the prefix followed by "u/42", the form QrResultAction::cardPage reads
    // back as a user page.
    return Config::qrWebPrefix() + QStringLiteral("u/")
        + VariantText::textOf(userInfo.value(QStringLiteral("id")));
}

void MyQRPage::onInfoChange()
{
    m_info = Global::userInfo().value();
    apply();
}

void MyQRPage::apply()
{
    card()->setInfo(m_info, VariantText::textOf(m_info.value(QStringLiteral("name"))));
    card()->setQrText(qrTextOf(m_info));
    const QString avatar = VariantText::textOf(m_info.value(QStringLiteral("avatar")));
    // The whole info goes along as the avatar's source; without an avatar text none is passed.
    card()->setCenterAvatar(avatar.isEmpty() ? std::nullopt : std::optional<QVariantMap>(m_info));
}
