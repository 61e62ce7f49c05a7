// A call that rings while the window is hidden in the tray brings the window back first, as the
// client is wired; before the first frame is drawn it waits.
#include "app/app_wiring.h"
#include "calls/video_caller.h"
#include "foundation/global.h"
#include "foundation/quil_sound.h"
#include "support/fake_window_listener.h"
#include "support/silent_sound.h"

#include <QSignalSpy>
#include <QtTest>

class TestCallRingingWindow : public QObject {
    Q_OBJECT
    SilentSound sound;

private slots:
    // The backend is handed over as a bare pointer to a member, so cleanupTestCase() takes it back
    // before the member is destroyed.
    void initTestCase() { QuilSound::useBackend(&sound); }
    void cleanupTestCase() { QuilSound::useBackend(nullptr); }

    void ringingBringsTheHiddenWindowBack_data()
    {
        QTest::addColumn<bool>("drawnYet");
        QTest::newRow("drawn") << true;
        QTest::newRow("first frame still to come") << false;
    }
    void ringingBringsTheHiddenWindowBack()
    {
        QFETCH(bool, drawnYet);
        FakeWindowListener window;
        AppWiring::install();
        Global::userInfo().set({ { "id", 7 }, { "username", "alice" } });
        window.listener().initTray();
        window.listener().closeWindow();
        QCOMPARE(window.log.last(), QStringLiteral("hide"));
        QVERIFY(!Global::appVisible);

        VideoCaller &caller = VideoCaller::get();
        // The interval is static and shared, so it is saved here and put back at the end. At 20
        // ms, the 80 ms wait below covers several polls.
        const int pollMs = VideoCaller::firstFramePollMs;
        VideoCaller::firstFramePollMs = 20;
        Global::firstFrameRasterized = drawnYet;
        QStringList banner;
        // Notes the window's latest action at the moment the ringing signal fires. "show" as the
        // first entry therefore proves the order: the window came back before the banner, not just
        // at some point.
        const auto c
            = connect(&caller, &VideoCaller::ringingStarted, this, [&](const QVariantMap &user) {
                  banner << window.log.last() << user.value("name").toString();
              });
        caller.showCalling(true, { { "user_id", "9" }, { "name", "Zoe" } });
        if (!drawnYet) {
            // With no frame drawn, neither the banner nor the window may appear, however many
            // polls pass.
            QTest::qWait(80);
            QVERIFY(banner.isEmpty());
            QVERIFY(!window.wm().visible);
            Global::firstFrameRasterized = true;
        }
        // The window is in front when the banner rings.
        QTRY_COMPARE(banner, (QStringList { "show", "Zoe" }));
        QVERIFY(window.wm().visible);
        QVERIFY(Global::appVisible);

        // The caller outlives this function while the lambda writes to the local banner, so the
        // connection must end here.
        disconnect(c);
        caller.ringingDismissed();
        caller.close();
        VideoCaller::firstFramePollMs = pollMs;
        Global::userInfo().set({});
    }
};

QTEST_MAIN(TestCallRingingWindow)
#include "tst_call_ringing_window.moc"
