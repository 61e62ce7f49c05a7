#include "account/me/my_page.h"

#include "account/me/me_moments.h"
#include "foundation/app_notifier.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/components/asset_image.h"
#include "shell/components/card_box.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

void open(const QString &path)
{
    detached([](QString p) -> QCoro::Task<> { co_await AppRouter::navigateTo(p); }(path), "account",
        "me");
}

// The avatar in a ring of the primary colour.
class Ring : public QWidget {
public:
    explicit Ring(QWidget *child)
    {
        const int side = child->width() + 8;
        setFixedSize(side, side);
        child->setParent(this);
        child->move(4, 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppTheme::current().primary, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

// The right end of the moments row: the count pill, or the author and the red dot, or nothing.
// Painted here at a fixed size, so the row never has to lay itself out again.
class MyPage::Indication : public QWidget {
public:
    Indication()
    {
        setFixedSize(ri(44) + ri(14) + 40, ri(44));
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void show(const MomentIndication &ind)
    {
        m_shown = ind;
        delete m_author;
        m_author = nullptr;
        if (ind.kind == MomentIndication::Kind::dot && ind.showAuthor) {
            m_author = new QuilAvatar(ind.author, r(44), this);
            m_author->setFixedSize(ri(44), ri(44));
            m_author->move(width() - ri(14) - 6 - ri(44), 0);
            m_author->show();
        }
        update();
    }
    MomentIndication m_shown;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFFF44336));
        if (m_shown.kind == MomentIndication::Kind::count) {
            const QFont font = QuilFont::make(12, QFont::DemiBold);
            const QFontMetrics fm(font);
            const int w = qMax(18, fm.horizontalAdvance(m_shown.countText) + 12);
            const QRectF pill(width() - w, (height() - 18) / 2.0, w, 18);
            p.drawRoundedRect(pill, 9, 9);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(pill, Qt::AlignCenter, m_shown.countText);
        } else if (m_shown.kind == MomentIndication::Kind::dot) {
            const qreal d = r(14);
            p.drawEllipse(QRectF(width() - d, (height() - d) / 2, d, d));
        }
    }

private:
    QuilAvatar *m_author = nullptr;
};

MyPage::MyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("myPage"));
    PageFrame::paintBackground(this, AppTheme::current().pageBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    build();

    connect(&Global::userInfo(), &NotifierBase::changed, this, &MyPage::drawUser);
    connect(&MeMoments::instance(), &MeMoments::changed, this, &MyPage::drawMoments);
    connect(&AppRouter::tabList(), &NotifierBase::changed, this, &MyPage::drawMoments);
    // Every text is looked up as it is built: a new language builds the page again.
    connect(&AppNotifier::instance(), &AppNotifier::changed, this, &MyPage::build);
    bind(QStringLiteral("my"));
}

void MyPage::build()
{
    const AppTheme &theme = AppTheme::current();
    delete m_body;
    m_menu.clear();
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    const int pad = ri(Global::pagePadding);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(pad);

    // The user card.
    auto *card = new QWidget;
    auto *cardRow = new QHBoxLayout(card);
    cardRow->setContentsMargins(0, 0, 0, 0);
    cardRow->setSpacing(14);
    m_avatar = new QuilAvatar({}, 64);
    m_avatar->setFixedSize(64, 64);
    m_avatarButton
        = new QuilButtonWidget(new Ring(m_avatar), [] { open(QStringLiteral("/pages/myinfo")); });
    m_avatarButton->setObjectName(QStringLiteral("myAvatar"));
    cardRow->addWidget(m_avatarButton, 0, Qt::AlignTop);
    auto *info = new QVBoxLayout;
    info->setSpacing(6);
    m_name = styledLabel(QString(), theme.headlineMedium);
    m_name->setObjectName(QStringLiteral("myName"));
    info->addWidget(m_name);
    auto *accountRow = new QHBoxLayout;
    m_account = styledLabel(QString(), theme.bodyLarge);
    m_account->setObjectName(QStringLiteral("myAccount"));
    accountRow->addWidget(m_account, 1);
    m_qr = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/qr_grey.png"), QSizeF(18, 18)),
        [] { open(QStringLiteral("/pages/my_qr")); });
    m_qr->setObjectName(QStringLiteral("myQr"));
    accountRow->addWidget(m_qr);
    info->addLayout(accountRow);
    cardRow->addLayout(info, 1);
    auto *close = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/cancel.png"), QSizeF(16, 16)), [this] {
            if (MyNavigator *nav = MyNavigator::of(this))
                nav->maybePop();
        });
    close->setObjectName(QStringLiteral("myClose"));
    cardRow->addWidget(close, 0, Qt::AlignTop);
    column->addWidget(card);

    // The moments entry: its title reads the same in every language.
    ListCell::Options moments;
    moments.iconPath = QStringLiteral("assets/images/moment.png");
    m_indication = new Indication;
    moments.trailing = m_indication;
    moments.onTap = [] { open(QStringLiteral("/pages/moments")); };
    m_moments = new ListCell(QStringLiteral("朋友圈"), moments);
    m_moments->setObjectName(QStringLiteral("myMoments"));
    column->addWidget(new CardBox(m_moments));

    // The menu.
    auto *menu = new QWidget;
    QVBoxLayout *menuColumn = PageFrame::bareColumn(menu);
    const struct {
        const char *title, *icon, *path;
    } rows[] = {
        { "My info", "assets/images/user_c.png", "/pages/myinfo" },
        { "Account settings", "assets/images/setting_user_c.png", "/pages/setting" },
        { "General settings", "assets/images/setting_c.png", "/pages/settings" },
    };
    for (const auto &row : rows) {
        if (!m_menu.isEmpty())
            menuColumn->addWidget(new CardDivider);
        ListCell::Options o;
        o.iconPath = QString::fromLatin1(row.icon);
        const QString path = QString::fromLatin1(row.path);
        o.onTap = [path] { open(path); };
        auto *cell = new ListCell(lg(QString::fromLatin1(row.title)), o);
        m_menu.append(cell);
        menuColumn->addWidget(cell);
    }
    column->addWidget(new CardBox(menu));
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    m_body = scroll;
    layout()->addWidget(scroll);
    // Built again while shown: show the new views now, not a turn later.
    if (isVisible())
        scroll->show();
    drawUser();
    drawMoments();
}

MyPage::~MyPage()
{
    unbind();
}

void MyPage::onShow()
{
    detached(loadData(), "account", "me");
    MeMoments::instance().refresh();
}

QCoro::Task<> MyPage::loadData()
{
    try {
        co_await UserAction::loadInfo();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[account] ========加载用户数据出错：" << e.what();
    }
}

void MyPage::drawUser()
{
    const QVariantMap user = Global::userInfo().value();
    m_avatar->setData(user);
    const QString name = user.value(QStringLiteral("name")).toString();
    m_name->setText(user.contains(QStringLiteral("name")) && !user.value("name").isNull()
            ? name
            : lg(QStringLiteral("Please login")));
    const QVariant username = user.value(QStringLiteral("username"));
    m_account->setText(lg(QStringLiteral("Account")) + QStringLiteral("：")
        + (username.isNull() || !username.isValid() ? lg(QStringLiteral("No login"))
                                                    : username.toString()));
}

void MyPage::drawMoments()
{
    m_indication->show(MeMoments::indication(MeMoments::instance().state()));
}

QString MyPage::nameText() const
{
    return m_name->text();
}

QString MyPage::accountText() const
{
    return m_account->text();
}

QString MyPage::indicationText() const
{
    switch (m_indication->m_shown.kind) {
    case MomentIndication::Kind::count:
        return m_indication->m_shown.countText;
    case MomentIndication::Kind::dot:
        return QStringLiteral("dot");
    case MomentIndication::Kind::none:
        break;
    }
    return {};
}

bool MyPage::showsAuthor() const
{
    return m_indication->m_shown.kind == MomentIndication::Kind::dot
        && m_indication->m_shown.showAuthor;
}
