// Starting a call from a chat: refused while a call is active.
#include "calls/video_caller.h"
#include "support/recording_ui.h"

#include <QtTest>

// Puts the shared VideoCaller into one of two busy states, a call token or the ringing flag, then
// asks it to show a new call and expects one dialog, no toast and an unchanged token.
class TestVideoCaller : public QObject {
    Q_OBJECT
private slots:
    // Runs after every row, because the token and flag a row sets live in the one shared caller.
    void cleanup() { VideoCaller::get().close(); }

    void refusedWhileOnACall_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("ringing");
        QTest::newRow("a call is active") << "5f1c" << false;
        QTest::newRow("an incoming call rings") << "" << true;
    }

    void refusedWhileOnACall()
    {
        QFETCH(QString, token);
        QFETCH(bool, ringing);
        RecordingUi ui;
        VideoCaller::get().callToken = token;
        VideoCaller::get().isCalling = ringing;
        VideoCaller::get().show({ { "user_id", "7" } }, false, true);
        QCOMPARE(ui.dialogs.size(), 1);
        QCOMPARE(ui.dialogs[0].message, "You are currently on a call");
        QVERIFY(ui.toasts.isEmpty());
        QCOMPARE(VideoCaller::get().callToken, token); // the current call is left alone
    }
};

QTEST_MAIN(TestVideoCaller)
#include "tst_video_caller.moc"
