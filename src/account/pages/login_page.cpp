/*
 * Draws the sign-in page and carries out the sign-in. The constructor stacks a window strip over a
 * scrolling form made by content(), with the background picture painted behind both. The fields
 * write their text into m_form on each change; the login button and Enter in the password field
 * both end in onSubmitForm(), which posts it and passes the answer's data to UserAction::login().
 * m_busy and m_attempt keep one sign-in from mixing with the next. Once shown as a route, the page
 * listens to the route observer to restore the window size.
 */
#include "account/pages/login_page.h"

#include "account/pages/form_widgets.h"

#include "foundation/api/index_api.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/im_app.h"
#include "foundation/lg.h"
#include "foundation/request.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "shell/app_window_listener.h"
#include "shell/components/asset_icon.h"
#include "shell/components/asset_image.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"
#include "shell/pc_control_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

const QString kBackground = QStringLiteral("assets/images/login_bg.png");
constexpr int kColumnWidth = 320;
constexpr QRgb kGreyText = FormWidgets::kGreyText;

using FormWidgets::BandTitle;
using FormWidgets::divider;
using FormWidgets::link;
using FormWidgets::mainButton;

QLabel *textLabel(const QString &text, qreal px, QRgb color, bool bold = false)
{
    return FormWidgets::label(text, px, color, bold);
}

// Pages opened from here go on the root navigator: nobody is signed in.
void openOnRoot(const QString &path)
{
    AppRouter::navigateTo(path, NavigateOptions().inContext(AppRouter::rootNavigator()));
}

} // namespace

// The strip across the top: the window buttons at its right; a drag on it moves the window.
class LoginPage::TopBar : public WindowDragArea {
public:
    explicit TopBar(QWidget *parent)
        : WindowDragArea({}, parent)
    {
        setObjectName(QStringLiteral("loginTopBar"));
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->addStretch(1);
        bar = new PcControlBar(nullptr, this);
        row->addWidget(bar, 0, Qt::AlignTop);
    }
    // Public so that the page can read it into m_controlBar; it lives as long as this strip.
    PcControlBar *bar;
};

// Both keys exist from the start with empty text, so a field left untouched is sent as an empty
// string.
LoginPage::LoginPage(QWidget *parent)
    : QWidget(parent)
    , m_form { { QStringLiteral("username"), QString() },
        { QStringLiteral("password"), QString() } }
{
    setObjectName(QStringLiteral("loginPage"));
    QVBoxLayout *column = PageFrame::bareColumn(this);
    auto *top = new TopBar(this);
    m_controlBar = top->bar;
    column->addWidget(top);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The last part reaches the host set below, which a scroll area makes fill its background;
    // without this it would cover the picture from paintEvent().
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget "
                                         "{ background: transparent; }"));
    auto *host = new QWidget;
    auto *hostColumn = new QVBoxLayout(host);
    hostColumn->setContentsMargins(0, 0, 0, 24);
    hostColumn->addStretch(1);
    hostColumn->addWidget(content(), 0, Qt::AlignHCenter);
    // Twice the stretch above: of 300 px left over, 100 go above the form and 200 below.
    hostColumn->addStretch(2);
    scroll->setWidget(host);
    column->addWidget(scroll, 1);
}

// Undoes what showEvent() did, so the observer is not left with a destroyed page; a page that
// never subscribed has nothing to undo.
LoginPage::~LoginPage()
{
    if (m_subscribed)
        ImApp::routeObserver().unsubscribe(this);
}

QWidget *LoginPage::logo()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new AssetImage(QStringLiteral("assets/images/logo.png"), QSizeF(36, 36)));
    auto *name = textLabel(lg(QStringLiteral("Corvalin")), 19, 0xFF222222, true);
    name->setObjectName(QStringLiteral("loginProductName"));
    layout->addWidget(name);
    layout->addStretch(1);
    return row;
}

QWidget *LoginPage::content()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("loginForm"));
    box->setFixedWidth(kColumnWidth);
    QVBoxLayout *column = PageFrame::bareColumn(box);
    column->addWidget(logo());
    column->addSpacing(26);
    auto *title = new BandTitle(lg(QStringLiteral("Login")));
    title->setObjectName(QStringLiteral("loginTitle"));
    column->addWidget(title);
    column->addSpacing(18);

    // Why the last session ended, when it was not the user's logout; shown by this page only.
    if (const QString notice = AppRouter::takeLoginNotice(); !notice.isEmpty()) {
        m_notice = textLabel(lg(notice), 13, 0xFFD84315);
        m_notice->setObjectName(QStringLiteral("loginNotice"));
        m_notice->setWordWrap(true);
        // The column is of fixed width: the wrapped text's height is known now.
        m_notice->setMinimumHeight(m_notice->heightForWidth(kColumnWidth));
        column->addWidget(m_notice);
        column->addSpacing(12);
    }

    InputField::Options account;
    account.icon = new AssetImage(QStringLiteral("assets/images/input_phone.png"), QSizeF(20, 20));
    account.keyboardType = InputField::KeyboardType::text;
    account.textInputAction = InputField::TextInputAction::next;
    account.inputFormatters = { &LoginPage::filterAccount };
    account.onChanged = [this](const QString &t) { m_form.insert(QStringLiteral("username"), t); };
    // m_password is created further down, so it is looked up when Enter is pressed, not when this
    // is set up.
    account.onSubmitted = [this](const QString &t) {
        m_form.insert(QStringLiteral("username"), t);
        if (m_password && m_password->lineEdit())
            m_password->lineEdit()->setFocus();
    };
    m_account = new InputField(lg(QStringLiteral("Enter your account/phone")), account);
    m_account->setObjectName(QStringLiteral("loginAccount"));
    m_account->setFixedHeight(46);
    column->addWidget(m_account);
    column->addWidget(divider());
    column->addSpacing(10);

    InputField::Options password;
    password.icon = new AssetImage(QStringLiteral("assets/images/input_lock.png"), QSizeF(20, 20));
    password.obscureText = true;
    password.textInputAction = InputField::TextInputAction::done;
    password.onChanged = [this](const QString &t) { m_form.insert(QStringLiteral("password"), t); };
    // Stores the text first, as onSubmitForm() reads m_form and not the field.
    password.onSubmitted = [this](const QString &t) {
        m_form.insert(QStringLiteral("password"), t);
        onSubmitForm();
    };
    m_password = new InputField(lg(QStringLiteral("Enter the password")), password);
    m_password->setObjectName(QStringLiteral("loginPassword"));
    m_password->setFixedHeight(46);
    column->addWidget(m_password);
    column->addWidget(divider());
    column->addSpacing(12);

    m_forgot = link(lg(QStringLiteral("Forgot password?")), kGreyText,
        [] { openOnRoot(QStringLiteral("/pages/find_password")); });
    m_forgot->setObjectName(QStringLiteral("forgotPassword"));
    column->addWidget(m_forgot, 0, Qt::AlignRight);
    column->addSpacing(20);

    // The returned task is dropped: a QCoro task starts when called and runs on without its
    // handle, and onSubmitForm() itself handles what the request throws.
    m_login = mainButton(lg(QStringLiteral("Login")), [this] { onSubmitForm(); });
    m_login->setObjectName(QStringLiteral("loginButton"));
    column->addWidget(m_login);
    column->addSpacing(18);

    m_register = link(lg(QStringLiteral("Go to register")), AppTheme::current().primary.rgba(),
        [] { openOnRoot(QStringLiteral("/pages/register")); });
    m_register->setObjectName(QStringLiteral("goToRegister"));
    column->addWidget(
        FormWidgets::askRow(lg(QStringLiteral("Don't have an account yet?")), m_register));
    return box;
}

// Drops every character but ASCII letters, digits and the underscore, wherever it stands: "ab-c
// 1_2" becomes "abc1_2", and a text of other characters alone becomes empty.
QString LoginPage::filterAccount(const QString &text)
{
    static const QRegularExpression notAllowed(QStringLiteral("[^0-9a-zA-Z_]"));
    QString kept = text;
    kept.remove(notAllowed);
    return kept;
}

// Runs one sign-in from the form to the end of UserAction::login(). m_busy turns down a second
// submit meanwhile and is released by a cancel, after a failure or at the end. The page may be
// destroyed during a wait, so after the first one its members are reached through self only.
QCoro::Task<> LoginPage::onSubmitForm()
{
    if (m_busy)
        co_return;
    m_busy = true;
    // Tells this run from later ones. If run 1 is cancelled and the user submits again, m_attempt
    // is 2 when run 1 resumes; it then leaves m_busy alone, which now belongs to run 2.
    const quint64 attempt = ++m_attempt;
    QPointer<LoginPage> self(this);
    const QString username = m_form.value(QStringLiteral("username")).toString();
    const QString password = m_form.value(QStringLiteral("password")).toString();
    // In this frame, so it lives as long as the request it cancels.
    RequestCancel cancel;
    // The guarded pointer turns null when this coroutine's frame ends, so a late cancel finds no
    // request to stop.
    UI::showCancellableLoading([self, attempt, request = QPointer<RequestCancel>(&cancel)] {
        // The page is usable at once; whatever the request still yields is ignored.
        if (self && self->m_attempt == attempt)
            self->m_busy = false;
        if (request)
            request->cancelQuietly();
    });
    try {
        // The wrapper encodes the password, then the device id, then the push token.
        const ResponseMap res = co_await IndexApi::postLogin(username, password, &cancel);
        // The cancel callback has freed m_busy already. hideLoading() names no dialog, so calling
        // it now could close that of a newer attempt.
        if (cancel.isCancelled())
            co_return;
        UI::hideLoading();
        // A try of its own: the request has returned and the dialog is closed, so a failure from
        // here on shows a toast, while the outer handlers only log and close the dialog.
        try {
            const QVariant data = res.data();
            if (data.typeId() != QMetaType::QVariantMap)
                throw std::runtime_error("the answer holds no data map");
            co_await UserAction::login(data.toMap(), res.body);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[login] sign-in failed:" << e.what();
            UI::toast(QStringLiteral("登陆失败"));
        } catch (...) {
            qWarning().noquote() << "[login] sign-in failed";
            UI::toast(QStringLiteral("登陆失败"));
        }
    } catch (const std::exception &e) {
        // The request layer has shown its message already (none for a cancel).
        qWarning().noquote() << "[login] sign-in request failed:" << e.what();
        if (cancel.isCancelled())
            co_return;
        UI::hideLoading();
    } catch (...) {
        qWarning().noquote() << "[login] sign-in request failed";
        if (cancel.isCancelled())
            co_return;
        UI::hideLoading();
    }
    if (self && self->m_attempt == attempt)
        self->m_busy = false;
}

// Called when the page that covered this one is closed; that page may have left the window at
// another size.
void LoginPage::didPopNext()
{
    AppWindowListener::getInstance().setLoginWindowSize();
}

void LoginPage::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    if (m_subscribed)
        return;
    // The route is known once the page sits in its navigator.
    if (RouteObserver::routeOf(this) == this) {
        ImApp::routeObserver().subscribe(this, this);
        // Asked of the observer instead of assumed: if the subscription did not take, the next
        // show tries again and the destructor has nothing to undo.
        m_subscribed = ImApp::routeObserver().isSubscribed(this);
    }
}

void LoginPage::mousePressEvent(QMouseEvent *e)
{
    // A click beside the fields ends the editing.
    if (QWidget *f = focusWidget())
        f->clearFocus();
    QWidget::mousePressEvent(e);
}

void LoginPage::paintEvent(QPaintEvent *)
{
    // Drawn straight from the picture, clipped to what changed: a page-sized copy would hold a
    // megabyte for as long as the page lives.
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!m_backgroundSize) {
        const QString res = AssetIcon::resourcePath(kBackground);
        if (res.endsWith(QLatin1String(".svg")))
            m_backgroundSize = QSvgRenderer(res).defaultSize();
        else if (!res.isEmpty())
            m_backgroundSize = QImage(res).size();
    }
    const QSizeF natural = *m_backgroundSize;
    // An empty size gives no scale, as it would divide by zero; the page then stays white.
    if (natural.isEmpty())
        return;
    // Scaled to cover the page, centred.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The larger ratio leaves no gap. For an 800 x 600 picture on a 400 x 600 page the ratios are
    // 0.5 and 1; at 1 the picture starts at x = -200 and loses 200 px on each side.
    const qreal scale = qMax(width() / natural.width(), height() / natural.height());
    const QSizeF s = natural * scale;
    AssetIcon::paint(p,
        QRectF((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height()),
        kBackground);
}
