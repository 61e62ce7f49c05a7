/*
 * Lays out the registration form and runs its three longer actions: choosing an avatar, uploading
 * it and posting the form. Each input writes its text into the shared form under its key, and
 * submitting sends a copy of that form. The agreement flag decides whether the register button
 * works. The actions are coroutines that can outlast the page, so they hold a guarded pointer to
 * it and check that after waiting. An avatar passes from the picker through the cropper to the
 * upload, and the answer's text goes into both the form and the round frame.
 */
#include "account/register/register_page.h"

#include "account/pages/form_widgets.h"
#include "account/register/account_request.h"
#include "account/register/avatar_cropper.h"
#include "account/register/phone_field.h"
#include "account/register/return_to_login.h"
#include "account/register/sms_countdown.h"
#include "foundation/api/index_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/config.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/app_window_listener.h"
#include "shell/components/asset_icon.h"
#include "shell/components/asset_image.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/page_frame.h"
#include "shell/pc_control_bar.h"

#include <QDebug>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kColumnWidth = 340;

// The constructor adds these keys with empty values in this order, so a field nobody touched is
// still in the form. No input on this page writes "invite_code"; it is present through this list.
const char *const kFormOrder[] = { "avatar", "name", "country_num", "phone", "sms_code", "password",
    "confirm_password", "invite_code" };

QString pickFromFileDialog()
{
    return QFileDialog::getOpenFileName(nullptr, QString(), QString(),
        QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
}

} // namespace

// The round avatar: the uploaded picture, or a light grey disc while there is none.
class RegisterPage::AvatarFrame : public QuilButtonWidget {
public:
    explicit AvatarFrame(std::function<void()> onTap)
        : QuilButtonWidget(nullptr, std::move(onTap))
    {
        setObjectName(QStringLiteral("registerAvatar"));
        setFixedSize(ri(170), ri(170));
        setHoverHighlight(false);
        setCursor(Qt::PointingHandCursor);
        // The loader is shared and announces every finished picture, so the frame repaints only
        // for the address it is showing.
        connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
            [this](const QString &url) {
                if (url == m_url)
                    update();
            });
    }
    // The address is stored before the request, so the finished signal finds it in place. An
    // address that cannot be loaded is kept too, but not requested; the repaint shows the grey
    // disc if the loader has no image for it.
    void setUrl(const QString &url)
    {
        m_url = url;
        if (AvatarImageLoader::isLoadable(url))
            AvatarImageLoader::instance().request(url);
        update();
    }
    QString url() const { return m_url; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF outer = QRectF(rect()).adjusted(1, 1, -1, -1);
        p.setPen(QPen(QColor(0xFFE6E6E6), 2));
        p.setBrush(QColor(0xFFEEEEEE));
        p.drawEllipse(outer);
        const QImage img = AvatarImageLoader::instance().image(m_url);
        if (img.isNull())
            return;
        QPainterPath clip;
        const QRectF inner = outer.adjusted(2, 2, -2, -2);
        clip.addEllipse(inner);
        p.setClipPath(clip);
        // Expanding fills the circle without distortion and lets the clip cut the rest. In a frame
        // of 170 the inner circle is 164 wide: a 400 x 200 picture becomes 328 x 164, and centring
        // it leaves 82 outside on the left and on the right.
        const QSizeF s = QSizeF(img.size()).scaled(inner.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRectF(inner.center() - QPointF(s.width() / 2, s.height() / 2), s), img);
    }

private:
    QString m_url;
};

// The tick picture and the agreement text in front of the licence link.
class RegisterPage::AgreementFace : public QWidget {
public:
    AgreementFace()
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        // Starts unticked, in step with `m_agreed` and the disabled register button.
        m_tick = new AssetImage(tickAsset(false), QSizeF(18, 18));
        row->addWidget(m_tick);
        QLabel *text = FormWidgets::label(
            lg(QStringLiteral("I have read and agree to the ")), 13, FormWidgets::kGreyText);
        // In a wider language the line does not fit beside the link: it wraps, whole.
        text->setWordWrap(true);
        row->addWidget(text, 1);
    }
    void setTicked(bool on) { m_tick->setAssetPath(tickAsset(on)); }
    static QString tickAsset(bool on)
    {
        return QStringLiteral("assets/images/radio_%1.png").arg(on ? "true" : "false");
    }

private:
    AssetImage *m_tick;
};

RegisterPage::RegisterPage(QWidget *parent)
    : SmsCodeForm(QStringLiteral("register"), {}, parent)
{
    setObjectName(QStringLiteral("registerPage"));
    // The keys come first and the country code after them. The phone field shows "+86" without
    // emitting a signal, so the same code is written here; otherwise a user who never opens the
    // country list would post an empty one.
    for (const char *key : kFormOrder)
        m_form.append({ QString::fromLatin1(key), QString() });
    set(QStringLiteral("country_num"), QStringLiteral("86"));

    FormWidgets::windowPage(this, content());

    AppWindowListener::getInstance().setRegisterWindowSize();
}

RegisterPage::~RegisterPage() = default;

// Defined here because AvatarFrame is only declared in the header, and turning its pointer into a
// QWidget pointer needs the full class.
QWidget *RegisterPage::avatarFrame() const
{
    return m_avatar;
}

QWidget *RegisterPage::content()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("registerForm"));
    box->setFixedWidth(kColumnWidth);
    QVBoxLayout *column = PageFrame::bareColumn(box);

    m_avatar = new AvatarFrame([this] { detached(showAvatarAction(), "account", "avatar"); });
    column->addWidget(m_avatar, 0, Qt::AlignHCenter);
    column->addSpacing(12);

    InputField::Options name;
    name.showClear = false;
    name.textAlign = Qt::AlignHCenter;
    name.onChanged = [this](const QString &t) { set(QStringLiteral("name"), t); };
    // Enter stores the name once more and does not submit the form.
    name.onSubmitted = name.onChanged;
    m_name = new InputField(lg(QStringLiteral("Please enter a name")), name);
    m_name->setObjectName(QStringLiteral("registerName"));
    m_name->setFixedSize(200, 40);
    auto *nameRow = new QWidget;
    auto *nameLayout = new QHBoxLayout(nameRow);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(4);
    // The equal stretches on both sides centre the name and its pencil as one group.
    nameLayout->addStretch(1);
    nameLayout->addWidget(m_name);
    nameLayout->addWidget(
        new AssetImage(QStringLiteral("assets/images/edit_ico.png"), QSizeF(16, 16)));
    nameLayout->addStretch(1);
    column->addWidget(nameRow);
    column->addSpacing(16);

    // The key has to be the one in `kFormOrder`, so that the typed code lands in the entry made
    // for it.
    addPhoneCodeRows(column, lg(QStringLiteral("Enter your phone number")),
        QStringLiteral("sms_code"), QStringLiteral("registerCode"));

    m_password = FormWidgets::iconField(lg(QStringLiteral("Enter the password")),
        QStringLiteral("assets/images/input_lock.png"), true, InputField::TextInputAction::next,
        [this](const QString &t) { set(QStringLiteral("password"), t); });
    m_password->setObjectName(QStringLiteral("registerPassword"));
    column->addWidget(m_password);
    column->addWidget(FormWidgets::divider());
    // Enter in the confirmation only stores it: registering takes the button.
    m_confirm = FormWidgets::iconField(lg(QStringLiteral("Enter the password again")),
        QStringLiteral("assets/images/input_lock.png"), true, InputField::TextInputAction::done,
        [this](const QString &t) { set(QStringLiteral("confirm_password"), t); });
    m_confirm->setObjectName(QStringLiteral("registerConfirm"));
    column->addWidget(m_confirm);
    column->addWidget(FormWidgets::divider());
    column->addSpacing(14);

    auto *agreement = new QWidget;
    auto *agreementLayout = new QHBoxLayout(agreement);
    agreementLayout->setContentsMargins(0, 0, 0, 0);
    agreementLayout->setSpacing(0);
    m_agreementFace = new AgreementFace;
    // The tick and its text form one button, with the licence link beside it rather than inside,
    // so opening the licence does not toggle the agreement.
    m_agreementRow = new QuilButtonWidget(m_agreementFace, [this] { toggleAgreement(); });
    m_agreementRow->setObjectName(QStringLiteral("registerAgreement"));
    m_agreementRow->setHoverHighlight(false);
    agreementLayout->addWidget(m_agreementRow);
    m_license = FormWidgets::link(lg(QStringLiteral("Software License Agreement")),
        AppTheme::current().primary.rgba(),
        [] { detached(AppRouter::goToUrl(Config::licenseUrl()), "account", "licence"); });
    m_license->setObjectName(QStringLiteral("registerLicense"));
    agreementLayout->addWidget(m_license);
    agreementLayout->addStretch(1);
    column->addWidget(agreement);
    column->addSpacing(18);

    m_register = FormWidgets::mainButton(lg(QStringLiteral("Register")),
        [this] { detached(onSubmitForm(), "account", "register"); });
    m_register->setObjectName(QStringLiteral("registerButton"));
    // Greying and disabling are separate calls and have to change together, as in
    // toggleAgreement(). The cast relies on mainButton() giving the button a MainButton as its
    // child.
    static_cast<FormWidgets::MainButton *>(m_register->child())->setGreyed(true);
    m_register->setEnabled(false);
    column->addWidget(m_register);
    column->addSpacing(18);

    m_login = FormWidgets::link(
        lg(QStringLiteral("Go to login")), AppTheme::current().primary.rgba(), [this] {
            // The navigator is looked up at the click, since the page is still being built when
            // the link is made. Without one the click does nothing.
            if (MyNavigator *nav = MyNavigator::of(this))
                nav->maybePop();
        });
    m_login->setObjectName(QStringLiteral("registerGoToLogin"));
    column->addWidget(FormWidgets::askRow(lg(QStringLiteral("Owned an account?")), m_login));
    return box;
}

// The flag, the tick and both states of the register button change together here; setting the flag
// elsewhere would leave them out of step.
void RegisterPage::toggleAgreement()
{
    m_agreed = !m_agreed;
    m_agreementFace->setTicked(m_agreed);
    static_cast<FormWidgets::MainButton *>(m_register->child())->setGreyed(!m_agreed);
    m_register->setEnabled(m_agreed);
}

QCoro::Task<> RegisterPage::showAvatarAction()
{
    // The sheet's entry may run after the page is gone, so it captures this guarded pointer
    // instead of `this`.
    QPointer<RegisterPage> self(this);
    QList<ActionSheetItem> items;
    // The desktop has no camera picker: the entry is offered and picks nothing.
    items.append({ lg(QStringLiteral("Camera")), [] {}, std::nullopt });
    items.append({ lg(QStringLiteral("Select from the album")),
        [self] {
            // The file dialog runs its own event loop, in which the page can be destroyed. That is
            // why `self` is tested after the choice and not before it. A cancelled dialog gives an
            // empty path and ends here.
            const QString path = pickImage ? pickImage() : pickFromFileDialog();
            if (self && !path.isEmpty() && QFile::exists(path))
                self->showCropper(path);
        },
        std::nullopt });
    co_await UI::showActionSheet(items);
}

void RegisterPage::showCropper(const QString &path)
{
    auto *cropper = new AvatarCropper(path);
    // With the page as context, a crop that finishes after the page is gone starts no upload.
    connect(cropper, &AvatarCropper::cropped, this,
        [this](const QString &jpeg) { detached(uploadAvatar(jpeg), "account", "avatar upload"); });
    UI::widgetPopup(cropper, false);
}

// The path is taken by value because the coroutine outlives the signal that delivered it; a
// reference could dangle after the first wait.
QCoro::Task<> RegisterPage::uploadAvatar(QString jpegPath)
{
    QPointer<RegisterPage> self(this);
    auto call = [jpegPath] { return IndexApi::uploadRegisterAvatar(jpegPath); };
    const std::optional<ResponseMap> res
        = co_await AccountRequest::run(QStringLiteral("avatar upload"), call);
    // The cropped file is removed before the checks, so it also goes when the upload failed or the
    // page has closed. Nothing after this point may read it.
    QFile::remove(jpegPath);
    if (!res || !self)
        co_return;
    // A missing "file", or data that is not a map, yields an invalid variant and ends in the type
    // check below.
    const QVariant file = res->data().toMap().value(QStringLiteral("file"));
    // The form's avatar stays a text: anything else keeps the previous picture.
    if (file.typeId() != QMetaType::QString) {
        qWarning().noquote() << "[account] avatar upload: the answer names no file";
        co_return;
    }
    // Form and frame take the same text, so the picture shown is the one that will be registered.
    self->set(QStringLiteral("avatar"), file.toString());
    self->m_avatar->setUrl(file.toString());
}

QCoro::Task<> RegisterPage::onSubmitForm()
{
    // The disabled button already blocks clicks, but this method is public and can be called
    // directly.
    if (!m_agreed)
        co_return;
    QPointer<RegisterPage> self(this);
    // The copy fixes what is sent: typing during the request does not alter it, and the call needs
    // nothing from the page.
    const Form form = m_form;
    auto call = [form] { return IndexApi::postRegister(form); };
    const auto res = co_await AccountRequest::run(QStringLiteral("registration"), call);
    if (!res || !self)
        co_return;
    QString message = lg(QStringLiteral("Registration successful, please go to login"));
    // The service names the account; that name is the one to sign in with.
    const QVariant username = res->data().toMap().value(QStringLiteral("username"));
    // A name such as " anna7 " adds a second line with "anna7". A missing, blank or non-text name
    // leaves the plain success message.
    if (username.typeId() == QMetaType::QString && !username.toString().trimmed().isEmpty()) {
        message += QLatin1Char('\n')
            + lg(QStringLiteral("Your account name is %username%: sign in with it or with your "
                                "phone number"),
                { { QStringLiteral("username"), username.toString().trimmed() } });
    }
    // The way back starts from the dialog's callback, not when the answer arrives. If the page is
    // gone by then, `self` is null and the root navigator is used.
    UI::dialog(message, {}, [self] { ReturnToLogin::from(self); });
}
