/*
 * Fills the callback slots that lower subsystems call, so control runs from a slot, through a
 * small adapter, into the feature or singleton that does the work. Most adapters look their target
 * up when they are called, so wiring the slots starts little work by itself. AppWiring::install
 * covers the whole application and runs installMessagingHooks as one of its steps. At start-up
 * startMessaging comes next, and the router is set up after both, because it needs the route table
 * given here.
 */
#include "app/app_wiring.h"

#include "account/me/me_moments.h"
#include "account/qr/make_qr_page.h"
#include "account/qr/qr_result_action.h"
#include "account/qr/scan_page.h"
#include "app/app_routes.h"
#include "calls/call_device.h"
#include "calls/call_listener.h"
#include "calls/call_screens.h"
#include "calls/video_caller.h"
#include "chat/bubbles/call_record_content.h"
#include "chat/bubbles/recall_rule.h"
#include "chat/chat_page.h"
#include "chat/composer/message_pc_tools.h"
#include "chat/files/file_action.h"
#include "chat/forward_picker.h"
#include "chat/media/chat_image_preview.h"
#include "chat/media/chat_video_player.h"
#include "chat/media/media_contents.h"
#include "chat/media/quil_image_gallery.h"
#include "chat/media/voice_controller.h"
#include "chat/message_coming.h"
#include "chat/text/link_text.h"
#include "chat/text/text_contents.h"
#include "chat/text/text_menu.h"
#include "contacts/contact_select_page.h"
#include "contacts/friend_action.h"
#include "contacts/group/group_action.h"
#include "contacts/group/group_hooks.h"
#include "contacts/profile/profile_hooks.h"
#include "contacts/profile/search_user_page.h"
#include "contacts/search_page.h"
#include "foundation/app_router.h"
#include "foundation/chat_list_refresh_scheduler.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/request.h"
#include "foundation/system_action.h"
#include "foundation/user_action.h"
#include "messaging/chat_logic.h"
#include "messaging/db/im_db.h"
#include "messaging/im_message_action.h"
#include "messaging/incoming_notifications.h"
#include "messaging/messaging_hooks.h"
#include "messaging/model/contact_model.h"
#include "messaging/session_store.h"
#include "messaging/socket/socket_service.h"
#include "messaging/socket/subscribe_action.h"
#include "moments/unread/moment_unread_controller.h"
#include "platform/pinyin.h"
#include "platform/screen_wake_lock.h"
#include "shell/app_window_listener.h"
#include "shell/in_app_notification.h"
#include "shell/pc_page_header.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>

#include <chrono>

namespace {

// Builds the session steps as one value; no step runs until UserAction calls it. Hooks that return
// a task let the session code wait for the step, while the others return nothing to wait for.
UserAction::Hooks sessionHooks()
{
    UserAction::Hooks h;
    h.beginLoginSession = [] { ImMessageAction::beginLoginSession(); };
    h.setAppStatus = [](AppStatus s) { SocketService::setAppStatus(s); };
    // The await inside a wrapper coroutine gives the slot a task without a result, whatever the
    // open itself yields.
    h.openDatabase = []() -> QCoro::Task<> { co_await SessionStore::open(); };
    h.getOfflineMessage = [](bool force) { return ImMessageAction::getOfflineMessage(force); };
    h.queryChatList = [] { return ImMessageAction::queryChatList(); };
    h.updateFriendList = [] {
        // The Contacts tab groups by pinyin: its transliterator is built before the tab opens.
        Pinyin::prepare();
        return FriendAction::updateList();
    };
    h.isSocketOpen = [] { return SocketService::isOpen(); };
    h.isSocketClosedByUser = [] { return SocketService::closedByUser(); };
    h.startSocket = [] { SocketService::startSocket(); };
    // Sets only the mark. Closing the connection is the separate closeSocket step, so a caller
    // that wants both has to run both.
    h.markSocketClosedByUser = [] { SocketService::setClosedByUser(true); };
    h.closeSocket = [] { return SocketService::close(); };
    h.disposeMessaging = [] { ImMessageAction::dispose(); };
    h.removeTray = [] { AppWindowListener::getInstance().removeTray(); };
    h.removeDatabase = [] { return ImDb::remove(); };
    // The condition holds for every row, so all contacts are deleted while the table itself stays.
    // The temporary model lives until the awaited delete has finished, because it belongs to the
    // same full expression.
    h.deleteContactRows = []() -> QCoro::Task<> { co_await ContactModel().deleteWhere("1=1"); };
    h.startMomentPolling = [] { MomentUnreadController::instance().startPolling(); };
    h.refreshMomentUnread = [] { MomentUnreadController::instance().refresh(); };
    h.endMomentSession = [] { MomentUnreadController::instance().onLogout(); };
    return h;
}

void installRequestHooks()
{
    auto &rest = Request::hooks();
    // Without a current navigator there is no pane to pop, and the call does nothing.
    rest.popPane = [] {
        if (auto *nav = AppRouter::currentNavigator())
            nav->maybePop();
    };
    rest.replaceRoute
        = [](const QString &route) { AppRouter::navigateTo(route, NavigateOptions().replacing()); };
    // The login data is cleared and awaited before the sign-in page appears, so that page never
    // opens while the ended session's data is still being removed.
    rest.sessionEndedBy401 = []() -> QCoro::Task<> {
        co_await UserAction::clearLoginInfo();
        AppRouter::showLogin(QString::fromLatin1(AppRouter::sessionEndedNotice));
    };
}

void installFriendHooks()
{
    Global::resetContactListOwner = [] { FriendAction::resetContactListOwner(); };
    // The slot returns nothing, so the update runs detached and the chat code goes on without
    // waiting for it.
    ChatLogic::updateUserInfo = [](const QVariantMap &user) {
        detached(FriendAction::updateUserInfo(user), "friend_action", "peer info of an open chat");
    };
}

void installContactPages()
{
    auto &pages = PcPageHeader::pages();
    pages.searchPage = [] { return static_cast<QWidget *>(new SearchPage()); };
    // The inner callback holds its own copy of onChosen, because the page outlives this call and
    // reports the choice later.
    pages.contactSelectPage
        = [](QWidget *headerCell, std::function<void(QVariantList)> onChosen) -> QWidget * {
        return new ContactSelectPage(
            [onChosen](const QVariantList &chosen) { onChosen(chosen); }, headerCell);
    };
    // Nothing is awaited here; the co_return is what makes the lambda a coroutine and gives the
    // slot the task it expects.
    pages.createGroup = [](QVariantList contacts) -> QCoro::Task<> {
        GroupAction::createGroup(std::move(contacts));
        co_return;
    };
}

void installQrPages()
{
    TextMenu::makeQrPage = [](const QString &text) -> QWidget * { return new MakeQrPage(text); };
    // Above the chat page, which stays beneath for the way back.
    LinkText::openCardLink = [](const QString &address) {
        // An address that is not a card gives no page. The false result then tells the link code
        // that nothing was opened here.
        const std::optional<QrResultAction::Page> page = QrResultAction::cardPage(address);
        if (!page)
            return false;
        // Path and parameters are taken by value so that they live in the coroutine's frame: the
        // page they come from is a local of the outer lambda and is gone once navigation suspends.
        // Capturing it by reference would leave the coroutine with a dangling object.
        auto open = [](QString path, QVariantMap params) -> QCoro::Task<> {
            const NavigateOptions options = NavigateOptions().withParams(std::move(params));
            QCoro::Task<QVariant> going = AppRouter::navigateTo(std::move(path), options);
            co_await std::move(going);
        };
        detached(open(page->path, page->params), "app", "card link");
        // True means that navigation was started, not that the page has been shown or closed.
        return true;
    };
    // Asks for a single image and returns its path. If the list comes back empty, value(0) yields
    // an empty string instead of reading out of range, so callers have to treat an empty path as
    // no choice.
    ScanPage::pickImage = []() -> QCoro::Task<QString> {
        const QVariantMap options { { QStringLiteral("count"), 1 } };
        auto picking = FileAction::chooseImage(options);
        const QStringList paths = co_await std::move(picking);
        co_return paths.value(0);
    };
}

} // namespace

void AppWiring::install()
{
    // The defaults are stored before the reset, so the reset already finds this set.
    UserAction::setDefaultHooks(sessionHooks());
    UserAction::resetHooks();
    installRequestHooks();
    installFriendHooks();
    installContactPages();
    installQrPages();
    // Only the function's address is handed over here; the routes are defined later, when
    // AppRouter::setUp runs it.
    AppRouter::setRouteTable(&AppRoutes::define);

    // The Me page reads the moments tracker through its own seam.
    MeMoments &me = MeMoments::instance();
    // Each call reads the tracker anew and returns a copy of its three values, so the page has to
    // ask again after a change.
    me.hooks.state = [] {
        const MomentUnreadController &t = MomentUnreadController::instance();
        return MomentUnreadState { t.unreadCount(), t.friendFeedNew(), t.latestAuthor() };
    };
    me.hooks.refresh = [] { detached(MomentUnreadController::instance().refresh(), "app", "me"); };
    // Forwards one signal to another. The unique connection keeps a second install from adding a
    // duplicate, which would emit MeMoments::changed twice for one change; it can compare the ends
    // because both are member functions, not lambdas.
    QObject::connect(&MomentUnreadController::instance(), &MomentUnreadController::changed, &me,
        &MeMoments::changed, Qt::UniqueConnection);

    SystemAction::isCallRinging = &CallListener::isRinging;
    // Both maps are references and are read only while the MessageComing is built, before the
    // coroutine can suspend. Code added after the await would need its own copies.
    SystemAction::setInAppBanner(
        [](const QVariantMap &chat, const QVariantMap &message) -> QCoro::Task<> {
            co_await InAppNotification::show(new MessageComing(chat, message),
                InAppNotification::root(), SystemAction::inAppMessageDuration);
        });
    IncomingNotifications::sinks().flickerTray
        = [] { AppWindowListener::getInstance().flickerTray(); };

    CallListener::install();
    CallScreens::install();
    // A call keeps the screen awake; a ringing call brings the window back, also from the tray.
    CallPorts &callPorts = CallDevice::process().ports;
    callPorts.keepScreenAwake = [](bool on) {
        // One lock serves the whole process and belongs to the application object. When that
        // object is destroyed the guarded pointer turns null, so a later application in the same
        // process gets a new lock instead of a dangling one.
        static QPointer<ScreenWakeLock> lock;
        if (!lock)
            lock = new ScreenWakeLock(QGuiApplication::applicationDisplayName(), qApp);
        if (on)
            lock->acquire(QStringLiteral("Call in progress"));
        else
            lock->release();
    };
    // Read at call time, because install runs before the first frame and a value taken now would
    // stay out of date.
    callPorts.firstFrameDrawn = [] { return Global::firstFrameRasterized; };
    callPorts.showWindow = [] { AppWindowListener::getInstance().showWindow(); };
    // This starter, the profile's and the call record's callback all open the same caller with the
    // same last argument; they differ only in where the peer's map comes from.
    MessagePcTools::callStarter() = [](const QVariantMap &chat, bool isVideo) {
        VideoCaller::get().show(chat, isVideo, true);
    };
    ProfileHooks::get().startCall = [](const QVariantMap &user, bool isVideo) {
        VideoCaller::get().show(user, isVideo, true);
    };
    // The preview takes a chat message, so the picture is wrapped as one, with its data as JSON
    // text. For a.png that text is {"file":"a.png","thumb_file":"a.png"}: the one image serves as
    // both full picture and thumbnail.
    ProfileHooks::get().showImage = [](const QString &image) {
        const QJsonObject data { { "file", image }, { "thumb_file", image } };
        const QVariantMap message { { "type", "image" },
            { "data", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)) } };
        detached(ChatImagePreview::show(message, true, true), "contacts", "profile picture");
    };
    GroupHooks::get().chooseImage = [](QVariantMap options) -> QCoro::Task<QStringList> {
        QCoro::Task<QStringList> pick = FileAction::chooseImage(std::move(options));
        co_return co_await std::move(pick);
    };
    PcPageHeader::pages().searchUserPage = [] { return new SearchUserPage(); };
    ImMessageAction::setForwardPicker(&ForwardPicker::show);
    TextContents::registerAll();
    MediaContents::registerAll();
    // A gallery of one picture, opened at index 0, the only valid index.
    Global::imageViewer
        = [](const QString &path) -> QWidget * { return new QuilImageGallery({ path }, 0); };
    Global::videoViewer
        = [](const QString &path) -> QWidget * { return new ChatVideoPlayer(path); };
    installMessagingHooks();
    ChatLogic::stopVoicePlayback = [] { VoiceController::getInstance().stop(); };
    LinkText::canRecall = [](const QVariantMap &message) { return RecallRule::canRecall(message); };

    CallRecordContent::registerAll();
    CallRecordContent::callBack = [](const QVariantMap &chat, bool isVideo) {
        VideoCaller::get().show(chat, isVideo, true);
    };
    ChatPage::hooks().addFriend
        = [](QVariantMap user, std::function<void()> onAdded) -> QCoro::Task<> {
        co_await FriendAction::add(std::move(user), std::move(onAdded));
    };
    ChatPage::hooks().stopVoice = [] { VoiceController::getInstance().stop(); };
}

// Uses nothing but ImMessageAction and ChatLogic, which is what lets it run without the rest of
// the application. A hook that needs a higher layer belongs in install().
void AppWiring::installMessagingHooks()
{
    // The hook takes a plain int, and the unit is fixed here: 200 becomes a request for 200
    // milliseconds.
    MessagingHooks::requestChatListRefresh = [](int delayMs) {
        ImMessageAction::refreshScheduler().request(std::chrono::milliseconds(delayMs));
    };
    MessagingHooks::queryChatList = [] { return ImMessageAction::queryChatList(); };
    MessagingHooks::topChatKey = [] { return ChatLogic::topChatKey(); };
    // With no chat open the map is empty and nothing is loaded. The copy keeps the query on the
    // chat that was open at the call, even if another one opens while it is awaited.
    MessagingHooks::reloadOpenChat = []() -> QCoro::Task<> {
        const QVariantMap chat = ChatLogic::getLastChatInfo();
        if (!chat.isEmpty())
            co_await ChatLogic::queryLastMessage(chat);
    };
    MessagingHooks::updateOpenChatMessage = &ChatLogic::updateMessageByUUID;
    MessagingHooks::removeOpenChatMessage = &ChatLogic::deleteMessageByUUID;
    MessagingHooks::reloadOpenChatInfo = &ChatLogic::reloadInfo;
    MessagingHooks::offlineSync
        = [](bool force) { return ImMessageAction::getOfflineMessage(force); };
}

// Unlike install(), this adds a listener and starts services instead of assigning slots, so it is
// not meant to be repeated. The listener is registered before the two init calls and passes on
// only the frame's data.
void AppWiring::startMessaging()
{
    SocketService::addMessageListener(QStringLiteral("system"),
        [](const SocketMessage &message) { SystemAction::handle(message.data); });
    SubscribeAction::init();
    ImMessageAction::init();
}
