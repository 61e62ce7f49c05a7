#include "account/qr/my_qr_page.h"

#include "foundation/app_theme.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "messaging/variant_text.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_picture_saver.h"
#include "shell/components/small_button.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

namespace {

// A failed reload keeps the info shown; the page follows whatever arrives later.
QCoro::Task<> reloadInfo()
{
    auto loading = UserAction::loadInfo();
    co_await std::move(loading);
}

} // namespace

MyQRPage::MyQRPage(QWidget *parent)
    : QWidget(parent)
    , m_info(Global::userInfo().value())
{
    setObjectName(QStringLiteral("myQrPage"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().background)
            .borderless()
            .scroll(PageFrame::ScrollFill::body));
    QVBoxLayout *column = frame.column;
    QVBoxLayout *list = frame.list;
    m_card = new QrCard;
    list->addWidget(new QrCardFrame(m_card), 0, Qt::AlignHCenter);
    list->addStretch(1);

    SmallButton::Options options;
    options.padding = QMarginsF(r(80), r(20), r(80), r(20));
    m_save = new SmallButton([this] { saveQr(); }, lg(QStringLiteral("Save Picture")), options);
    m_save->setObjectName(QStringLiteral("myQrSave"));
    column->addSpacing(ri(20));
    column->addWidget(m_save, 0, Qt::AlignHCenter);
    column->addSpacing(ri(30));

    apply();
    connect(&Global::userInfo(), &NotifierBase::changed, this, &MyQRPage::onInfoChange);
    detached(reloadInfo(), "my_qr", "reload the user info");
}

QString MyQRPage::qrTextOf(const QVariantMap &userInfo)
{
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
    m_card->setInfo(m_info, VariantText::textOf(m_info.value(QStringLiteral("name"))));
    m_card->setQrText(qrTextOf(m_info));
    const QString avatar = VariantText::textOf(m_info.value(QStringLiteral("avatar")));
    m_card->setCenterAvatar(avatar.isEmpty() ? std::nullopt : std::optional<QVariantMap>(m_info));
}

void MyQRPage::saveQr()
{
    detached(QrPictureSaver::save(m_card), "my_qr", "save picture");
}
