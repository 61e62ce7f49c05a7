#include "moments/privacy/moment_privacy_page.h"

#include "foundation/api/friend_api.h"
#include "foundation/api/user_api.h"
#include "foundation/api_value_parse.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/ui.h"
#include "foundation/user_action.h"
#include "moments/privacy/moment_privacy_friend_picker.h"
#include "shell/components/card_box.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/list_switch_cell.h"
#include "shell/components/small_button.h"
#include "shell/components/text_controller.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
QLabel *valueLabel(const QString &text, const char *name)
{
    auto *l = new QLabel(text);
    l->setObjectName(QLatin1String(name));
    l->setTextFormat(Qt::PlainText);
    l->setStyleSheet(QStringLiteral("color: #888888;"));
    return l;
}
} // namespace

MomentPrivacyPage::MomentPrivacyPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("MomentPrivacyPage"));
    setWindowTitle(lg(QStringLiteral("Moment privacy")));

    m_values.readFromUser(Global::userInfo().value());
    m_limit = new TextController(QString::number(m_values.strangerLimit), this);
    connect(&Global::userInfo(), &NotifierBase::changed, this, &MomentPrivacyPage::onUser);

    auto *doneButton = new SmallButton(
        [this] { detached(save(), "moments", "privacy save"); }, lg(QStringLiteral("Done")));
    doneButton->setObjectName(QStringLiteral("momentPrivacyDone"));
    m_cards = PageFrame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .borderless()
            .trailing(doneButton)
            .scroll())
                  .list;
    m_cards->setContentsMargins(0, 0, 0, 40);
    m_cards->setSpacing(int(Global::pagePadding));
    rebuild();
}

void MomentPrivacyPage::onUser()
{
    m_values.readFromUser(Global::userInfo().value());
    m_limit->setText(QString::number(m_values.strangerLimit));
    rebuild();
}

void MomentPrivacyPage::rebuild()
{
    while (QLayoutItem *item = m_cards->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    auto cell = [](const QString &title, QWidget *trailing, std::function<void()> onTap,
                    const char *name) {
        ListCell::Options o;
        o.trailing = trailing;
        o.onTap = std::move(onTap);
        auto *c = new ListCell(title, o);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto *first = new QWidget;
    QVBoxLayout *firstColumn = PageFrame::bareColumn(first);
    firstColumn->addWidget(cell(
        lg(QStringLiteral("Who can see my moments")),
        valueLabel(MomentPrivacyValues::whoLabel(m_values.whoCanSee), "momentPrivacyWhoValue"),
        [this] { detached(pickWho(), "moments", "pick who"); }, "momentPrivacyWho"));
    firstColumn->addWidget(new CardDivider);
    firstColumn->addWidget(cell(
        lg(QStringLiteral("Friends can see range")),
        valueLabel(
            MomentPrivacyValues::rangeLabel(m_values.friendViewRange), "momentPrivacyRangeValue"),
        [this] { detached(pickRange(), "moments", "pick range"); }, "momentPrivacyRange"));
    if (m_values.whoCanSee == u"allow_list" || m_values.whoCanSee == u"deny_list") {
        const bool deny = m_values.whoCanSee == u"deny_list";
        const QString title = lg(deny ? QStringLiteral("Pick friends for deny list")
                                      : QStringLiteral("Pick friends for allow list"))
            + QStringLiteral(" (")
            + QString::number(deny ? m_values.denyUserIds.size() : m_values.allowUserIds.size())
            + QStringLiteral(")");
        firstColumn->addWidget(new CardDivider);
        firstColumn->addWidget(cell(
            title, nullptr,
            [this, deny] { detached(pickFriends(deny), "moments", "pick friends"); },
            "momentPrivacyList"));
    }
    m_cards->addWidget(new CardBox(first));

    auto *second = new QWidget;
    QVBoxLayout *secondColumn = PageFrame::bareColumn(second);
    auto *strangers = new ListSwitchCell(lg(QStringLiteral("Allow strangers to view recent")),
        m_values.allowStrangers, [this](bool v) { setAllowStrangers(v); });
    strangers->setObjectName(QStringLiteral("momentPrivacyStrangers"));
    secondColumn->addWidget(strangers);
    secondColumn->addWidget(new CardDivider);
    // The count field shows the controller's text; typing writes it back.
    auto *count = new QLineEdit(m_limit->text());
    count->setObjectName(QStringLiteral("momentPrivacyCount"));
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    count->setInputMethodHints(Qt::ImhDigitsOnly);
    count->setFrame(false);
    count->setFixedWidth(80);
    connect(count, &QLineEdit::textEdited, m_limit, &TextController::setText);
    connect(m_limit, &TextController::textChanged, count, [count](const QString &t) {
        if (count->text() != t)
            count->setText(t);
    });
    ListCell::Options countOptions;
    countOptions.trailing = count;
    countOptions.goNext = false;
    countOptions.enableHover = false;
    secondColumn->addWidget(
        new ListCell(lg(QStringLiteral("Stranger visible count")), countOptions));
    m_cards->addWidget(new CardBox(second));
    m_cards->addStretch();
}

void MomentPrivacyPage::setWhoCanSee(const QString &who)
{
    m_values.whoCanSee = who;
    rebuild();
}

void MomentPrivacyPage::setFriendViewRange(const QString &range)
{
    m_values.friendViewRange = range;
    rebuild();
}

void MomentPrivacyPage::setAllowStrangers(bool allow)
{
    m_values.allowStrangers = allow;
    rebuild();
}

QCoro::Task<> MomentPrivacyPage::pickOne(QStringList values, QString (*label)(const QString &),
    void (MomentPrivacyPage::*pick)(const QString &), QString title)
{
    QPointer<MomentPrivacyPage> self(this);
    QList<ActionSheetItem> items;
    for (const QString &v : std::as_const(values)) {
        items.append({ label(v),
            [self, pick, v] {
                if (self)
                    (self->*pick)(v);
            },
            std::nullopt });
    }
    co_await UI::showActionSheet(items, title);
}

QCoro::Task<> MomentPrivacyPage::pickWho()
{
    return pickOne({ QStringLiteral("friends"), QStringLiteral("only_me"),
                       QStringLiteral("allow_list"), QStringLiteral("deny_list") },
        &MomentPrivacyValues::whoLabel, &MomentPrivacyPage::setWhoCanSee,
        lg(QStringLiteral("Who can see my moments")));
}

QCoro::Task<> MomentPrivacyPage::pickRange()
{
    return pickOne(
        { QStringLiteral("3d"), QStringLiteral("1m"), QStringLiteral("6m"), QStringLiteral("all") },
        &MomentPrivacyValues::rangeLabel, &MomentPrivacyPage::setFriendViewRange,
        lg(QStringLiteral("Friends can see range")));
}

QCoro::Task<> MomentPrivacyPage::pickFriends(bool deny)
{
    QPointer<MomentPrivacyPage> self(this);
    UI::showLoading();
    QVariantList friends;
    try {
        const ResponseMap res = co_await FriendApi::getFriendList();
        const QVariant data = res.data();
        if (data.typeId() == QMetaType::QVariantList) {
            for (const QVariant &v : data.toList())
                if (const auto m = apiStringKeyedMap(v))
                    friends.append(*m);
        }
    } catch (...) {
        // The picker shows "No contacts".
    }
    UI::hideLoading();
    if (!self)
        co_return;
    const QString title = lg(deny ? QStringLiteral("Pick friends for deny list")
                                  : QStringLiteral("Pick friends for allow list"));
    auto *picker = new MomentPrivacyFriendPicker(
        title, std::move(friends), deny ? m_values.denyUserIds : m_values.allowUserIds, this);
    const auto result = picker->result();
    co_await UI::widgetPopup(picker);
    if (!self || !result->has_value())
        co_return;
    (deny ? m_values.denyUserIds : m_values.allowUserIds) = **result;
    rebuild();
}

QCoro::Task<> MomentPrivacyPage::save()
{
    if (m_values.whoCanSee == u"allow_list" && m_values.allowUserIds.isEmpty()) {
        UI::toast(lg(QStringLiteral("Pick friends for allow list")));
        co_return;
    }
    if (m_values.whoCanSee == u"deny_list" && m_values.denyUserIds.isEmpty()) {
        UI::toast(lg(QStringLiteral("Pick friends for deny list")));
        co_return;
    }
    QPointer<MomentPrivacyPage> self(this);
    const qint64 limit = MomentPrivacyValues::savedStrangerLimit(m_limit->text());
    UI::showLoading();
    bool saved = false;
    try {
        Form form = m_values.form(limit);
        const ResponseMap res = co_await UserApi::updateMomentPrivacy(std::move(form));
        if (res.isSuccess()
            && res.value(QStringLiteral("status")).toString() != QLatin1String("error")) {
            const bool loaded = co_await UserAction::loadInfo();
            saved = loaded;
        }
    } catch (...) {
    }
    UI::hideLoading();
    if (!saved) {
        UI::toast(lg(QStringLiteral("Network anomaly")));
        co_return;
    }
    UI::toast(lg(QStringLiteral("Moment privacy saved")));
    if (self) {
        if (MyNavigator *nav = MyNavigator::of(self))
            nav->maybePop();
    }
}
