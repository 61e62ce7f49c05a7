/*
 * Shows a user's profile and rebuilds the whole body from m_profile, m_photos and m_photosLoading
 * when they change, instead of updating single widgets. The constructor draws what the route or
 * the last search gives; getInfo() then fetches the full profile and, after it, loadRecentPhotos()
 * the pictures, with a redraw at each stage. The menu's friend and blacklist entries go through
 * friendAction(), which asks, calls the service, stores the new flags and shares them through
 * ChatLogic. Work that waits holds a QPointer and tests it before touching the page again.
 */
#include "contacts/profile/info_page.h"

#include "contacts/friend_action.h"
#include "contacts/profile/profile_hooks.h"
#include "contacts/profile/profile_values.h"
#include "contacts/profile/remark_page.h"
#include "foundation/api/friend_api.h"
#include "foundation/api/moment_api.h"
#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/system_action.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_image.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/list_cell.h"
#include "shell/components/popup_menu_controller.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_pop_menu.h"
#include "shell/components/styled_label.h"
#include "shell/page_frame.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using ProfileValues::hasText;
using ProfileValues::isTrue;

namespace {

constexpr QRgb kLink = 0xFF2196F3;

// Works on a copy of the style, so a colour given here does not reach the theme; without one the
// style's own colour stays.
QLabel *styled(const QString &text, const TextStyle &style, std::optional<QColor> color = {})
{
    TextStyle shown = style;
    shown.color = color.value_or(style.color);
    return styledLabel(text, shown, Qt::AutoText);
}

// One recent photo: the picture scaled to cover a rounded grey box; only network addresses load.
class PhotoTile : public QuilButtonWidget {
public:
    PhotoTile(const QString &address, std::function<void()> onTap)
        : QuilButtonWidget(nullptr, std::move(onTap))
        , m_address(address)
    {
        setFixedSize(96, 96);
        setHoverHighlight(false);
        if (AvatarImageLoader::isLoadable(m_address)) {
            // The loader is shared, so its signal fires for other pictures too, and the tile
            // compares addresses before it repaints. The connection comes before the request, so
            // an answer that arrives at once is not missed.
            connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
                [this](const QString &url, bool) {
                    if (url == m_address)
                        update();
                });
            AvatarImageLoader::instance().request(m_address);
        }
    }
    QString address() const { return m_address; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 12, 12);
        p.setClipPath(clip);
        // The grey box is painted first and is all that shows while the picture is loading, could
        // not be had, or has an address that does not load.
        p.fillRect(rect(), QColor(0xFFEEEEEE));
        if (!AvatarImageLoader::isLoadable(m_address))
            return;
        const QImage image = AvatarImageLoader::instance().image(m_address);
        if (image.isNull())
            return;
        // Scaled to cover the tile and centred, with the clip cutting off the excess. A picture of
        // 200 x 100 becomes 192 x 96 in the 96 pixel tile and starts at x = (96 - 192) / 2 = -48,
        // so 48 pixels are lost on each side.
        const QSize cover = image.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(
            QPoint((width() - cover.width()) / 2, (height() - cover.height()) / 2), cover);
        p.drawImage(target, image);
    }

private:
    QString m_address;
};

} // namespace

InfoPage::InfoPage(const RouteParams &params, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("infoPage"));

    if (!params.isEmpty()) {
        // Only these three fields are taken from the route, and an absent one becomes an empty
        // text. They are enough to draw the head until getInfo() brings the rest.
        for (const char *key : { "user_id", "name", "avatar" })
            m_profile.insert(QString::fromLatin1(key),
                AppRouter::first(params, QString::fromLatin1(key)).value_or(QString()));
    } else {
        m_profile = Global::searchUser();
    }

    auto *dots = new AssetImage(QStringLiteral("assets/images/more.png"), QSizeF(r(42), r(42)));
    QuilPopMenu::Options menu;
    menu.menuType = QuilMenuType::vertical;
    menu.position = QuilMenuPosition::bottom;
    // The entries come from a function, not from a fixed list, so morePopList() can choose them by
    // the flags m_profile holds when it runs.
    m_more = new QuilPopMenu([this]() -> QCoro::Task<QuilMenuEntries> { co_return morePopList(); },
        dots, PressType::singleClick, menu);
    m_more->setObjectName(QStringLiteral("infoMore"));
    const PageFrame frame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .borderless()
            .trailing(m_more)
            .scroll());
    // Must be set before rebuild(), which adds the body to this layout.
    m_host = frame.list;
    rebuild();
    detached(getInfo(), "contacts", "profile");
}

void InfoPage::rebuild()
{
    // deleteLater() keeps the old body alive until control is back in the event loop, so a handler
    // of one of its widgets can finish first. What the widgets themselves held, such as the scroll
    // position of the photo strip, starts over in the new body.
    if (m_body)
        m_body->deleteLater();
    m_body = new QWidget;
    QVBoxLayout *list = PageFrame::bareColumn(m_body);
    list->addWidget(header());
    list->addSpacing(ri(Global::pagePadding));

    // Gives the rows their common look. The options are a copy, so these two settings override the
    // caller's and do not reach its own object.
    auto cell = [&](const QString &title, const char *name, ListCell::Options o) {
        o.goNext = false;
        o.bottomLineHeight = 1;
        auto *c = new ListCell(title, o);
        c->setObjectName(QString::fromLatin1(name));
        PageFrame::paintBackground(c, Qt::white);
        list->addWidget(c);
        return c;
    };
    ListCell::Options moments;
    moments.iconPath = QStringLiteral("assets/images/moment.png");
    moments.onTap = [this] {
        // Read at the tap, after getInfo() may have replaced the profile. An id such as "a&b"
        // travels as "a%26b" and cannot start a second parameter.
        const QString id = VariantText::textOf(m_profile.value(QStringLiteral("user_id")));
        // The id travels as one encoded query value.
        AppRouter::navigateTo(QStringLiteral("/pages/moments?user_id=")
            + QString::fromLatin1(QUrl::toPercentEncoding(id)));
    };
    cell(lg(QStringLiteral("Moments")), "rowMoments", moments);

    const AppTheme &theme = AppTheme::current();
    // The loading line takes precedence over the photos. With neither, the section is left out, so
    // a failed or empty answer leaves no empty box.
    if (m_photosLoading) {
        auto *loading = styled(lg(QStringLiteral("加载中...")), theme.bodyMedium);
        loading->setObjectName(QStringLiteral("photosLoading"));
        loading->setContentsMargins(ri(30), ri(12), ri(30), ri(12));
        list->addWidget(loading);
    } else if (!m_photos.isEmpty()) {
        list->addWidget(photoRow());
    }

    if (hasText(m_profile, QStringLiteral("remark"))) {
        ListCell::Options o;
        o.subtitle = styled(
            VariantText::textOf(m_profile.value(QStringLiteral("remark"))), theme.bodyMedium);
        cell(lg(QStringLiteral("Describe")), "rowDescribe", o);
    }
    // A profile may show none, one or both of these rows. They share a title and are told apart by
    // their object names.
    for (const char *key : { "phone", "remark_phone" }) {
        if (!hasText(m_profile, QString::fromLatin1(key)))
            continue;
        const QString number
            = ProfileValues::shownPhone(VariantText::textOf(m_profile.value(QLatin1String(key))));
        ListCell::Options o;
        o.trailing = styled(number, theme.bodyLarge, QColor::fromRgba(kLink));
        // The number is copied into the handler, so the sheet offers the same text as the row
        // shows, even if m_profile changes later.
        o.onTap = [number] { SystemAction::showPhoneSheet({ number }); };
        cell(lg(QStringLiteral("Phone")),
            qstrcmp(key, "phone") == 0 ? "rowPhone" : "rowRemarkPhone", o);
    }
    if (hasText(m_profile, QStringLiteral("homepage"))) {
        const QString address = VariantText::textOf(m_profile.value(QStringLiteral("homepage")));
        ListCell::Options o;
        o.trailing = styled(address, theme.bodyLarge, QColor::fromRgba(kLink));
        o.onTap = [address] {
            // A profile is written by its user: open only web addresses, never a page or dialog.
            if (ProfileValues::isOpenableHomepage(address))
                AppRouter::navigateTo(address);
        };
        cell(lg(QStringLiteral("Home page")), "rowHomepage", o);
    }
    if (hasText(m_profile, QStringLiteral("bio"))) {
        ListCell::Options o;
        auto *bio
            = styled(VariantText::textOf(m_profile.value(QStringLiteral("bio"))), theme.bodyMedium);
        bio->setWordWrap(true);
        o.subtitle = bio;
        cell(lg(QStringLiteral("Bio")), "rowBio", o);
    }
    // Takes the height left over, so a short profile keeps its rows at the top.
    list->addStretch(1);
    m_host->addWidget(m_body);
    m_body->show();
}

QWidget *InfoPage::header()
{
    const AppTheme &theme = AppTheme::current();
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("infoHeader"));
    PageFrame::paintBackground(card, Qt::white);
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(20, 20, 20, 20);
    col->setSpacing(0);
    col->setAlignment(Qt::AlignHCenter);

    auto *avatar = new QuilButtonWidget(new QuilAvatar(m_profile, r(170)), [this] { tapAvatar(); });
    avatar->setHoverHighlight(false);
    col->addWidget(avatar, 0, Qt::AlignHCenter);
    col->addSpacing(ri(20));
    // The dash stands in for a missing name only; a name that is present is shown as it is.
    const QString name = m_profile.value(QStringLiteral("name")).isNull()
        ? QStringLiteral("-")
        : VariantText::textOf(m_profile.value(QStringLiteral("name")));
    auto *nameLabel = styled(name, theme.titleMedium);
    nameLabel->setObjectName(QStringLiteral("infoName"));
    col->addWidget(nameLabel, 0, Qt::AlignHCenter);
    if (hasText(m_profile, QStringLiteral("user_nick"))) {
        col->addSpacing(ri(10));
        auto *nick = styled(lg(QStringLiteral("Nick")) + ":"
                + VariantText::textOf(m_profile.value(QStringLiteral("user_nick"))),
            theme.bodyMedium);
        nick->setObjectName(QStringLiteral("infoNick"));
        col->addWidget(nick, 0, Qt::AlignHCenter);
    }
    col->addSpacing(ri(10));
    // copyUsername() makes the same test, so the dash shown here for a missing username never
    // reaches the clipboard.
    const QString username = hasText(m_profile, QStringLiteral("username"))
        ? VariantText::textOf(m_profile.value(QStringLiteral("username")))
        : QStringLiteral("-");
    auto *idRow = new QWidget;
    auto *idLine = new QHBoxLayout(idRow);
    idLine->setContentsMargins(0, 0, 0, 0);
    idLine->setSpacing(ri(10));
    auto *idLabel = styled(lg(QStringLiteral("ID")) + ":" + username, theme.bodyMedium);
    idLabel->setObjectName(QStringLiteral("infoId"));
    idLine->addWidget(idLabel);
    idLine->addWidget(
        new AssetImage(QStringLiteral("assets/images/copy.png"), QSizeF(r(30), r(30))));
    // The label and the icon form one button, so a tap on either copies the username.
    auto *copy = new QuilButtonWidget(idRow, [this] { copyUsername(); });
    copy->setHoverHighlight(false);
    col->addWidget(copy, 0, Qt::AlignHCenter);
    col->addSpacing(ri(30));
    col->addWidget(buttons(), 0, Qt::AlignHCenter);
    return card;
}

QWidget *InfoPage::buttons()
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(ri(34));
    auto *call = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/call.png"), QSizeF(r(100), r(100))),
        [this] { showCallSheet(); });
    call->setObjectName(QStringLiteral("infoCall"));
    line->addWidget(call);

    const QColor primary = AppTheme::current().primary;
    auto *pill = new QWidget;
    auto *pillRow = new QHBoxLayout(pill);
    pillRow->setContentsMargins(ri(40), 0, ri(40), 0);
    pillRow->setSpacing(ri(10));
    // This stretch and the one after the text share the spare width, which keeps the icon and text
    // centred when the pill is wider than they need.
    pillRow->addStretch(1);
    pillRow->addWidget(
        new AssetImage(QStringLiteral("assets/images/msg_ico.png"), QSizeF(r(40), r(40))));
    pillRow->addWidget(styled(lg(QStringLiteral("Send message")), AppTheme::current().labelMedium));
    pillRow->addStretch(1);
    pill->setFixedHeight(ri(100));
    pill->setMinimumWidth(ri(250));
    auto *send = new QuilButtonWidget(pill, [this] { sendMessage(); });
    send->setObjectName(QStringLiteral("infoSend"));
    send->setColor(primary);
    // The pressed look is the same colour at an alpha of 200 out of 255, about 78 percent.
    QColor pressed = primary;
    pressed.setAlpha(200);
    send->setPressedColor(pressed);
    // Half of the pill's height of 100 units, which makes its ends round.
    send->setRadius(r(50));
    line->addWidget(send);

    auto *edit = new QuilButtonWidget(
        new AssetImage(QStringLiteral("assets/images/edit.png"), QSizeF(r(100), r(100))),
        [this] { detached(onTapRemark(), "contacts", "remark editor"); });
    edit->setObjectName(QStringLiteral("infoEdit"));
    line->addWidget(edit);
    return row;
}

QWidget *InfoPage::photoRow()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("recentPhotos"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(ri(30), ri(20), ri(30), ri(20));
    col->setSpacing(10);
    auto *caption = new QLabel(lg(QStringLiteral("最近发布的照片")));
    QFont f = AppTheme::current().titleMedium.font();
    f.setWeight(QFont::DemiBold);
    caption->setFont(f);
    col->addWidget(caption);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The height of a tile plus that of the horizontal bar, so the bar does not cut into the tiles
    // when it appears. Nothing is left to scroll vertically, which is why that bar is off.
    scroll->setFixedHeight(96 + scroll->horizontalScrollBar()->sizeHint().height());
    auto *strip = new QWidget;
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    for (const QString &photo : std::as_const(m_photos)) {
        // Each tile keeps its own copy of the address, because m_photos is replaced by later
        // loads. With no showImage hook set, a tap does nothing.
        row->addWidget(new PhotoTile(photo, [photo] {
            if (ProfileHooks::get().showImage)
                ProfileHooks::get().showImage(photo);
        }));
    }
    // Keeps a few photos to the left when the strip is wider than they need.
    row->addStretch(1);
    scroll->setWidget(strip);
    // Lets the strip fill the area's width, but not shrink below its tiles, and that is what makes
    // it scroll. Ten tiles need 10 * 96 + 9 * 10 = 1050 pixels.
    scroll->setWidgetResizable(true);
    col->addWidget(scroll);
    return box;
}

QCoro::Task<> InfoPage::getInfo()
{
    QPointer<InfoPage> self(this);
    try {
        const QVariant id = m_profile.value(QStringLiteral("user_id"));
        // Thrown so that the catch below logs it like a failed request; the page then stays as it
        // was opened.
        if (id.isNull() || id.toString().isEmpty())
            throw std::runtime_error("no user_id");
        const ResponseMap res = co_await FriendApi::friendInfo(id.toString());
        if (!self)
            co_return;
        const QVariant data = res.data();
        // A refused answer, or one that is no map, ends here, and the photos are not asked for
        // either.
        if (!res.isSuccess() || data.typeId() != QMetaType::QVariantMap)
            co_return;
        m_profile = data.toMap();
        // The answer has replaced the whole profile, and the other methods read the id as user_id,
        // so it is put back as text. `id` wins over `user_id`: with id 7 and user_id 9 the result
        // is "7", and with user_id 9 alone it is "9".
        m_profile.insert(QStringLiteral("user_id"),
            m_profile.value(QStringLiteral("id"), m_profile.value(QStringLiteral("user_id")))
                .toString());
        // Drawn before the calls below, so the profile appears without waiting for the update or
        // the photos.
        rebuild();
        co_await FriendAction::updateUserInfo(m_profile);
        // The page may have closed during the update, and the next call works on its members from
        // the first line.
        if (!self)
            co_return;
        co_await loadRecentPhotos();
    } catch (const std::exception &e) {
        qDebug().noquote() << "pages/info===================获取用户资料失败";
        qDebug().noquote() << e.what();
    }
}

QCoro::Task<> InfoPage::loadRecentPhotos()
{
    const QString id = VariantText::textOf(m_profile.value(QStringLiteral("user_id")));
    if (id.isEmpty())
        co_return;
    QPointer<InfoPage> self(this);
    // Set before the rebuild, which then shows the loading line in place of the earlier photos.
    m_photosLoading = true;
    m_photos.clear();
    rebuild();
    // Collected in a local list, since the page may be gone by the time the answer is read.
    QStringList photos;
    Form query;
    // Asks for the first page of ten moments; recentPhotos() takes the pictures out of the answer.
    query.append({ QStringLiteral("user_id"), id });
    query.append({ QStringLiteral("page"), 1 });
    query.append({ QStringLiteral("pagesize"), 10 });
    try {
        const ResponseMap res = co_await MomentApi::getMomentList(std::move(query));
        if (res.isSuccess())
            photos = ProfileValues::recentPhotos(res.data());
    } catch (const std::exception &) {
        // A failure counts as no photos. It is not passed on, because the code below still has to
        // end the loading state and redraw.
        photos.clear();
    }
    if (!self)
        co_return;
    // Both members are set before the rebuild: with m_photosLoading still true it would show the
    // loading line again and not the photos.
    m_photos = photos;
    m_photosLoading = false;
    rebuild();
}

QCoro::Task<> InfoPage::reloadFlags()
{
    QPointer<InfoPage> self(this);
    try {
        const ResponseMap res = co_await FriendApi::friendInfo(
            VariantText::textOf(m_profile.value(QStringLiteral("user_id"))));
        const QVariantMap data = res.data().toMap();
        // toMap() gives an empty map for an answer of another type, so this also stops a reply
        // that holds no profile from overwriting the flags.
        if (!self || !res.isSuccess() || data.isEmpty())
            co_return;
        static const QStringList flags { QStringLiteral("is_friend"), QStringLiteral("is_black") };
        // Only the two flags are copied, so a remark changed on the page while the request ran is
        // kept.
        for (const QString &key : flags)
            m_profile.insert(key, data.value(key));
        rebuild();
        ChatLogic::setInfo(m_profile);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[profile] flags not reloaded:" << e.what();
    }
}

void InfoPage::tapAvatar()
{
    if (hasText(m_profile, QStringLiteral("avatar"))) {
        // With an avatar but no showImage hook, the tap does nothing; the dialog is only for users
        // without a picture.
        if (ProfileHooks::get().showImage)
            ProfileHooks::get().showImage(
                VariantText::textOf(m_profile.value(QStringLiteral("avatar"))));
    } else {
        UI::dialog(lg(QStringLiteral("The user has not uploaded an avatar")));
    }
}

void InfoPage::copyUsername()
{
    // Without a username the clipboard keeps its content and no toast claims a copy.
    if (!hasText(m_profile, QStringLiteral("username")))
        return;
    QApplication::clipboard()->setText(
        VariantText::textOf(m_profile.value(QStringLiteral("username"))));
    UI::toast(lg(QStringLiteral("Copy succeeded")));
}

void InfoPage::showCallSheet()
{
    // This tests for the key and not for its text, so a profile with an empty name still opens the
    // sheet.
    if (!m_profile.contains(QStringLiteral("name")))
        return;
    QPointer<InfoPage> self(this);
    auto start = [self](bool isVideo) {
        // The call starts callDelayMs after the choice, not within the tap. The timer is not tied
        // to the page, so the page and the hook are both tested when it fires, and the profile
        // handed over is the one held then.
        QTimer::singleShot(callDelayMs, [self, isVideo] {
            if (self && ProfileHooks::get().startCall)
                ProfileHooks::get().startCall(self->m_profile, isVideo);
        });
    };
    detached(
        UI::showActionSheet({ { lg(QStringLiteral("Video call")), [start] { start(true); }, {} },
            { lg(QStringLiteral("Voice call")), [start] { start(false); }, {} } }),
        "contacts", "call sheet");
}

void InfoPage::sendMessage()
{
    // user_id comes first, and `id` steps in when it is missing or empty, as it may be in a
    // profile that getInfo() has not rewritten yet.
    QVariant id = m_profile.value(QStringLiteral("user_id"));
    if (id.isNull() || id.toString().isEmpty())
        id = m_profile.value(QStringLiteral("id"));
    AppRouter::toChat(
        { { QStringLiteral("group_id"), QString() }, { QStringLiteral("user_id"), id },
            { QStringLiteral("avatar"), m_profile.value(QStringLiteral("avatar")) },
            { QStringLiteral("title"), m_profile.value(QStringLiteral("name")) } });
}

QCoro::Task<> InfoPage::onTapRemark()
{
    QPointer<InfoPage> self(this);
    const QVariant result = co_await UI::fullScreenPopup(new RemarkPage(m_profile));
    // Only a map counts as an edited remark; with any other result the page stays as it is.
    if (!self || result.typeId() != QMetaType::QVariantMap)
        co_return;
    // Changes m_profile in place, so it has to come before the rebuild and the update, which both
    // read it. The update is not awaited, so the new remark shows at once.
    ProfileValues::applyRemark(m_profile, result.toMap());
    rebuild();
    detached(FriendAction::updateUserInfo(m_profile), "contacts", "profile after a remark");
}

// The common path of the four friend and blacklist entries of the menu. `flags` are the values the
// profile takes once the operation reports done; if the user declines, or the callback is not
// called, the page keeps the old ones. `reload` asks for a further read of the flags from the
// service afterwards.
void InfoPage::friendAction(const QString &question,
    QCoro::Task<> (*operation)(QVariantMap, std::function<void()>), QVariantMap flags, bool reload)
{
    QPointer<InfoPage> self(this);
    UI::confirm(question, [self, operation, flags, reload] {
        if (!self)
            return;
        const QVariantMap data { { QStringLiteral("user_id"),
            self->m_profile.value(QStringLiteral("user_id")) } };
        detached(operation(data,
                     [self, flags, reload] {
                         if (!self)
                             return;
                         // The flags are merged first, since the rebuild and setInfo() both use
                         // m_profile. After "Delete contact" is_friend and is_black are both
                         // false, so the menu then offers "Add as contact" and "Add to the
                         // blacklist".
                         for (auto it = flags.cbegin(); it != flags.cend(); ++it)
                             self->m_profile.insert(it.key(), it.value());
                         self->rebuild();
                         ChatLogic::setInfo(self->m_profile);
                         if (reload)
                             detached(self->reloadFlags(), "contacts", "flags after blacklisting");
                     }),
            "contacts", "friend action of the profile");
    });
}

QuilMenuEntries InfoPage::morePopList()
{
    auto item = [this](
                    const char *title, const char *image, QSizeF size, std::function<void()> tap) {
        auto entry = QuilMenuItem::make(lg(QString::fromLatin1(title)), QString(), std::move(tap));
        const QString path = QString::fromLatin1(image);
        // The image is given as a function that makes a new widget at each call, so no widget
        // exists until the menu asks for one.
        entry->image = [path, size] { return new AssetImage(path, size); };
        return entry;
    };
    const QSizeF normal(r(32), r(32));
    QuilMenuEntries entries;
    entries << item("Edit remarks", "assets/images/menu_edit.png", normal,
        [this] { detached(onTapRemark(), "contacts", "remark editor"); });
    // The two flags are judged separately, so the menu has three entries in every case: the
    // remark, one for the friendship and one for the blacklist.
    const bool isFriend = isTrue(m_profile.value(QStringLiteral("is_friend")));
    const bool isBlack = isTrue(m_profile.value(QStringLiteral("is_black")));
    if (isFriend) {
        entries << item("Delete contact", "assets/images/menu_delete.png", normal, [this] {
            // The profile's blacklist flag is cleared along with the friendship, as the friend
            // switch of the chat settings does.
            friendAction(lg(QStringLiteral("Are you sure to delete the contact?")),
                &FriendAction::deleteFriend,
                { { QStringLiteral("is_friend"), false }, { QStringLiteral("is_black"), false } });
        });
    } else {
        entries << item("Add as contact", "assets/images/add_friend.png", normal, [this] {
            friendAction(lg(QStringLiteral("Are you sure to add as a contact?")),
                &FriendAction::add, { { QStringLiteral("is_friend"), true } });
        });
    }
    if (isBlack) {
        entries << item("Remove from blacklist", "assets/images/menu_outblacklist.png",
            QSizeF(r(42), r(42)), [this] {
                friendAction(lg(QStringLiteral("Are you sure to remove from the blacklist?")),
                    &FriendAction::removeFromBlack, { { QStringLiteral("is_black"), false } });
            });
    } else {
        // Blocking leaves the friendship as it is; the service's flags are read back after it.
        entries << item("Add to the blacklist", "assets/images/menu_blacklist.png", normal, [this] {
            friendAction(lg(QStringLiteral("Are you sure to add to the blacklist?")),
                &FriendAction::addToBlack, { { QStringLiteral("is_black"), true } }, true);
        });
    }
    return entries;
}
