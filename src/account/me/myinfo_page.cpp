#include "account/me/myinfo_page.h"

#include "account/me/field_editors.h"
#include "account/register/account_request.h"
#include "account/security/bond_phone_page.h"
#include "account/security/edit_password_page.h"
#include "account/security/security_parts.h"
#include "account/settings/settings_card.h"
#include "foundation/api/user_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_image.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QFileDialog>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

void open(const QString &path)
{
    detached([](QString p) -> QCoro::Task<> { co_await AppRouter::navigateTo(p); }(path), "account",
        "profile");
}

void popup(QWidget *page)
{
    detached([](QWidget *p) -> QCoro::Task<> { co_await UI::fullScreenPopup(p); }(page), "account",
        "profile");
}

} // namespace

QString MyinfoPage::phoneText(const QVariantMap &user)
{
    return SecurityParts::boundPhoneText(user);
}

MyinfoPage::MyinfoPage(QWidget *parent)
    : QWidget(parent)
    , m_user(UserAction::info())
{
    setObjectName(QStringLiteral("myinfoPage"));
    setWindowTitle(lg(QStringLiteral("My info")));
    const AppTheme &theme = AppTheme::current();
    const PageFrame frame(this,
        PageFrame::Options()
            .background(theme.pageBackground)
            .barColor(theme.pageBackground)
            .borderless()
            .scroll(PageFrame::ScrollFill::none));
    QVBoxLayout *column = frame.list;
    const int pad = ri(Global::pagePadding);
    column->setContentsMargins(0, pad, 0, pad);
    column->setSpacing(pad);

    const auto valueLabel = [this](const QString &key) {
        auto *l = new QLabel;
        l->setTextFormat(Qt::PlainText);
        l->setFont(QuilFont::make(14));
        l->setMaximumWidth(220);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0xFF888888));
        l->setPalette(p);
        m_values.insert(key, l);
        return l;
    };
    const auto cell = [this](const char *title, QWidget *trailing, std::function<void()> onTap) {
        ListCell::Options o;
        o.trailing = trailing;
        o.onTap = std::move(onTap);
        auto *c = new ListCell(lg(QString::fromLatin1(title)), o);
        m_rows.insert(QString::fromLatin1(title), c);
        return c;
    };

    m_avatar = new QuilAvatar(m_user, r(80));
    m_avatar->setFixedSize(ri(80), ri(80));
    column->addWidget(SettingsScaffold::card({
        cell("Avatar", m_avatar, [this] { detached(changeAvatar(), "account", "avatar"); }),
        cell("Name", valueLabel("Name"), [this] { openEditor("Name"); }),
        cell("ID", valueLabel("ID"), [this] { openEditor("ID"); }),
        cell("Phone", valueLabel("Phone"), [this] { popup(new BondPhonePage(phoneText(m_user))); }),
        cell("My QR code",
            new AssetImage(QStringLiteral("assets/images/qr_grey.png"), QSizeF(16, 16)),
            [] { open(QStringLiteral("/pages/my_qr")); }),
    }));
    column->addWidget(SettingsScaffold::card({
        cell("Home page", valueLabel("Home page"), [this] { openEditor("Home page"); }),
        cell("Bio", valueLabel("Bio"), [this] { openEditor("Bio"); }),
        cell("Moment privacy", nullptr, [] { open(QStringLiteral("/pages/moment_privacy")); }),
    }));
    column->addWidget(SettingsScaffold::card({ cell("Set password", nullptr, [] {
        const bool has = Global::userInfo().value().value(QStringLiteral("password")).toBool();
        popup(new EditPasswordPage(has));
    }) }));
    column->addStretch(1);

    connect(&Global::userInfo(), &NotifierBase::changed, this, [this] {
        m_user = Global::userInfo().value();
        draw();
    });
    draw();
}

void MyinfoPage::draw()
{
    m_avatar->setData(m_user);
    const auto elided = [](QLabel *l, const QString &t) {
        // One line, cut with an ellipsis.
        QString line = t;
        line.replace(QLatin1Char('\n'), QLatin1Char(' '));
        l->setText(l->fontMetrics().elidedText(line, Qt::ElideRight, l->maximumWidth()));
        l->setToolTip(QString());
    };
    elided(m_values.value("Name"), VariantText::textOf(m_user.value(QStringLiteral("name"))));
    elided(m_values.value("ID"), VariantText::textOf(m_user.value(QStringLiteral("username"))));
    const QString phone = phoneText(m_user);
    elided(m_values.value("Phone"),
        phone.isEmpty() ? lg(QStringLiteral("Phone number not bound")) : phone);
    const QString home = VariantText::textOf(m_user.value(QStringLiteral("homepage")));
    elided(m_values.value("Home page"), home.isEmpty() ? lg(QStringLiteral("No home page")) : home);
    const QString bio = VariantText::textOf(m_user.value(QStringLiteral("bio")));
    elided(m_values.value("Bio"), bio.isEmpty() ? lg(QStringLiteral("No Bio")) : bio);
}

QString MyinfoPage::shown(const QString &title) const
{
    const QLabel *l = m_values.value(title);
    return l ? l->text() : QString();
}

ListCell *MyinfoPage::row(const QString &title) const
{
    return m_rows.value(title);
}

void MyinfoPage::openEditor(const QString &title)
{
    if (title == QLatin1String("Name"))
        popup(new EditNamePage(VariantText::textOf(m_user.value(QStringLiteral("name")))));
    else if (title == QLatin1String("ID"))
        popup(new EditUsernamePage(VariantText::textOf(m_user.value(QStringLiteral("username")))));
    else if (title == QLatin1String("Home page"))
        popup(new EditHomePage(VariantText::textOf(m_user.value(QStringLiteral("homepage")))));
    else if (title == QLatin1String("Bio"))
        popup(new EditBioPage(VariantText::textOf(m_user.value(QStringLiteral("bio")))));
}

QCoro::Task<> MyinfoPage::changeAvatar()
{
    QPointer<MyinfoPage> self(this);
    const QString path = pickImage
        ? pickImage()
        : QFileDialog::getOpenFileName(nullptr, QString(), QString(),
            QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    if (path.isEmpty())
        co_return;
    auto call = [path] { return UserApi::uploadUserAvatar(path); };
    const auto res = co_await AccountRequest::run(
        QStringLiteral("==========================上传失败================"), call);
    if (!res || !self)
        co_return;
    const QVariant file = res->data().toMap().value(QStringLiteral("file"));
    if (file.typeId() != QMetaType::QString)
        co_return;
    self->m_user.insert(QStringLiteral("avatar"), file.toString());
    self->draw();
    detached(
        [](QVariantMap u) -> QCoro::Task<> { co_await UserAction::updateData(u); }(self->m_user),
        "account", "avatar");
}
