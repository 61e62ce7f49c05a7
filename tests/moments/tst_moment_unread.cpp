#include "app/app_wiring.h"
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/local_storage.h"
#include "messaging/badge_action.h"
#include "moments/moment_unread_controller.h"
#include "support/test_util.h"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

class TestMomentUnread : public QObject {
    Q_OBJECT

    static QMap<QString, int> meBadges() { return AppRouter::getTabPageByName("my")->badges; }

private slots:
    void initTestCase()
    {
        LocalStorage::useSettingsFile(TestUtil::scratchDir("moment_unread") + "/prefs.ini");
        AppWiring::install();
        AppRouter::setUp();
        MomentUnreadController::pollIntervalMs = 20;
    }

    void badgePutRepublishesOnlyOnChange()
    {
        QSignalSpy spy(&AppRouter::tabList(), &NotifierBase::changed);
        BadgeAction::put(3, "chat", "index");
        QCOMPARE(AppRouter::getTabPageByName("index")->badges.value("chat"), 3);
        BadgeAction::put(3, "chat", "index");
        BadgeAction::put(1, "chat", "nowhere");
        QCOMPARE(spy.count(), 1);
    }

    void pollsOnlyWhileSignedIn()
    {
        auto &c = MomentUnreadController::instance();
        Global::userInfo().set({});
        c.startPolling();
        QTest::qWait(4 * MomentUnreadController::pollIntervalMs);
        QCOMPARE(c.refreshCount(), 0);

        Global::userInfo().set({ { "id", 5 }, { "username", "  " } }); // the id alone is enough
        QTRY_VERIFY(c.refreshCount() >= 2);
        c.onLogout();
    }

    void logoutZeroesStateBadgesAndWatermarks()
    {
        auto &c = MomentUnreadController::instance();
        Global::userInfo().set({ { "id", 5 }, { "username", "bob" } });
        c.unreadCount.set(4);
        c.friendNew.set(true);
        BadgeAction::put(4, "moment", "my");
        BadgeAction::put(1, "moment_friend_new", "my");
        LocalStorage::save("moment_unread_since_like_id", 12);
        LocalStorage::save("moment_unread_cursors_ready_for_api", true);
        LocalStorage::save("locale", "en_US");
        c.startPolling();

        c.onLogout();
        QVERIFY(!c.isPolling());
        QCOMPARE(c.unreadCount.value(), 0);
        QCOMPARE(c.friendNew.value(), false);
        QCOMPARE(meBadges().value("moment", -1), 0);
        QCOMPARE(meBadges().value("moment_friend_new", -1), 0);
        QVERIFY(!LocalStorage::get("moment_unread_since_like_id").isValid());
        QVERIFY(!LocalStorage::get("moment_unread_cursors_ready_for_api").isValid());
        QCOMPARE(LocalStorage::getString("locale"), QStringLiteral("en_US"));
    }
};

QTEST_GUILESS_MAIN(TestMomentUnread)
#include "tst_moment_unread.moc"
