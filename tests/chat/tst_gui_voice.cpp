/*
 * Drives the shared voice controller with a fake audio output, so playback, position, end and
 * errors happen when a test says so. Some tests call the controller directly, others click
 * rendered rows in a test host, and both end in the same output and the same list of read
 * receipts. The controller is a singleton that outlives each test, so init gives it a new output
 * and receipt callback, and cleanup closes the chat page, which also stops the voice. Remote
 * voices come from a small local HTTP server and land in a scratch cache folder.
 */
#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "chat/media/media_contents.h"
#include "chat/media/media_message_writer.h"
#include "chat/media/media_painters.h"
#include "chat/media/voice_content.h"
#include "chat/media/voice_controller.h"
#include "media_test_support.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

// The defaults describe an unread voice received from someone else: status 2 and sender u2. Tests
// pass status 3 for a read one and an empty sender for an own one. The content travels as JSON
// text in data, and its time of 10 is in seconds.
QVariantMap voice(const QString &uuid, const QString &file, int status = 2,
    const QString &sender = QStringLiteral("u2"), const QString &type = QStringLiteral("sound"))
{
    const QVariantMap content { { "file", file }, { "time", 10 } };
    return { { "uuid", uuid }, { "type", type }, { "status", status }, { "send_user_id", sender },
        { "data",
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(content)).toJson()) } };
}

} // namespace

class TestVoice : public QObject {
    Q_OBJECT
    QString dir;
    // Not owned: the controller holds the output, and this pointer is good until the next
    // setOutputForTest call.
    FakeAudioOutput *out = nullptr;
    RecordingUi *ui = nullptr;
    // The uuids of the messages reported as read, in order, filled by the markRead callback set in
    // init.
    QStringList marked;
    FakeMediaFactory factory;

    VoiceController &controller() { return VoiceController::getInstance(); }
    // Puts a small file on disk for the rows that are rendered and clicked. The tests that call
    // startRow directly pass bare paths, since the fake output decodes nothing.
    QString touch(const QString &name)
    {
        QFile f(dir + "/" + name);
        f.open(QIODevice::WriteOnly);
        f.write("ID3");
        return f.fileName();
    }
    QUrl local(const QString &name) { return QUrl::fromLocalFile(dir + "/" + name); }
    // The open chat, given oldest first as a person reads it.
    void openChat(QVariantList oldestFirst)
    {
        // The chat's message list is kept newest first, so the reading order is turned round
        // before it is stored.
        std::reverse(oldestFirst.begin(), oldestFirst.end());
        ChatLogic::setMessageList("c", oldestFirst);
    }

private slots:
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("voice"));
        ClientFolders::useFolders({ dir + "/cache" });
        MediaBackend::setFactoryForTest(&factory);
        MediaContents::registerAll();
        // As the application wires it: the last chat page closed stops the voice.
        ChatLogic::stopVoicePlayback = [] { VoiceController::getInstance().stop(); };
    }
    void cleanupTestCase()
    {
        // The controller and the factory registry outlive this object, so both must let go of the
        // fakes before the factory member is destroyed.
        controller().setOutputForTest(nullptr);
        MediaBackend::setFactoryForTest(nullptr);
        ClientFolders::useFolders({});
        BubbleContents::clearForTest();
    }
    void init()
    {
        ui = new RecordingUi;
        auto fake = std::make_unique<FakeAudioOutput>();
        // The raw pointer has to be taken before the move below, which leaves fake empty.
        out = fake.get();
        controller().setOutputForTest(std::move(fake));
        marked.clear();
        // Stands in for the real read receipt: it records the uuid and finishes at once, so
        // nothing is sent.
        controller().markRead = [this](QVariantMap m) -> QCoro::Task<> {
            marked << m.value("uuid").toString();
            co_return;
        };
        ChatLogic::resetForTest();
        ChatLogic::init("p", { { "uuid", "c" } });
    }
    void cleanup()
    {
        // Closing the only page runs the stop hook set in initTestCase, so no voice plays on into
        // the next test.
        ChatLogic::dispose("p");
        delete ui;
    }

    void tappingAnotherMessageStopsTheFirst()
    {
        QStringList aStates;
        const int id = controller().onPlayerStateChanged(
            "A", [&](VoicePlayerState s) { aStates << QString::number(int(s)); });
        TestUtil::wait(controller().startRow("A", dir + "/a.mp3"));
        // Position 4000 of a 10 second voice is 40 percent, the 40.0 expected below.
        out->playTo(4000);
        QVERIFY(controller().rowPlaying("A"));
        QCOMPARE(controller().rowProgress("A"), 40.0);
        TestUtil::wait(controller().startRow("B", dir + "/b.mp3"));
        QVERIFY(!controller().rowPlaying("A"));
        QCOMPARE(controller().rowProgress("A"), 0.0);
        QVERIFY(controller().rowPlaying("B"));
        QCOMPARE(controller().rowProgress("B"), 0.0);
        // A heard its stop before B became the current message.
        QVERIFY(aStates.contains(QString::number(int(VoicePlayerState::stopped))));
        QCOMPARE(out->sources, (QList<QUrl> { local("a.mp3"), local("b.mp3") }));
        // The listener refers to a local list, so it must be removed before this function returns.
        controller().removePlayerStateChanged("A", id);
    }

    void pausedMessageResumesWhereItStopped()
    {
        TestUtil::wait(controller().startRow("A", dir + "/a.mp3"));
        out->playTo(3000);
        controller().pause();
        QVERIFY(!controller().rowPlaying("A"));
        TestUtil::wait(controller().startRow("A", dir + "/a.mp3"));
        QCOMPARE(out->sources.size(), 1); // no new source: resumed
        QCOMPARE(out->calls.last(), QStringLiteral("play"));
        QCOMPARE(out->position, 3000);
        QVERIFY(controller().rowPlaying("A"));
    }

    void endedMessageChainsToTheNextUnreadReceived()
    {
        // Read from A onwards: T is text, O is an own message, R is already read, so N is the
        // first that qualifies. M qualifies too, but comes later.
        openChat({ voice("A", dir + "/a.mp3"), voice("T", "", 2, "u2", "text"),
            voice("O", dir + "/own.mp3", 2, ""), voice("R", dir + "/read.mp3", 3),
            voice("N", dir + "/next.mp3"), voice("M", dir + "/later.mp3") });
        TestUtil::wait(controller().startRow("A", dir + "/a.mp3"));
        out->finish();
        // The next message starts from a coroutine, so its source may appear only after the event
        // loop has run.
        QTRY_COMPARE(out->sources.size(), 2);
        QCOMPARE(out->sources.last(), local("next.mp3"));
        QCOMPARE(controller().currentUuid(), QStringLiteral("N"));
        QTRY_COMPARE(marked, QStringList { "N" });
    }

    void endedMessageOutsideTheChatGoesNowhere()
    {
        // Z is not in this chat, so there is no place to continue from, and N must stay silent
        // although it is unread and received.
        openChat({ voice("N", dir + "/next.mp3") });
        TestUtil::wait(controller().startRow("Z", dir + "/z.mp3"));
        out->finish();
        // Gives a wrongly chained start time to show itself; checking at once would pass too
        // early.
        QTest::qWait(20);
        QCOMPARE(out->sources.size(), 1);
        QVERIFY(marked.isEmpty());
    }

    void leavingTheForegroundPausesForGood()
    {
        TestUtil::wait(controller().startRow("A", dir + "/a.mp3"));
        controller().didChangeAppLifecycleState(Qt::ApplicationInactive);
        QCOMPARE(out->state(), MediaAudioOutput::State::Paused);
        QVERIFY(!controller().isPlaying());
        // Coming back to the foreground must not resume the voice; the user has to tap again.
        controller().didChangeAppLifecycleState(Qt::ApplicationActive);
        QCOMPARE(out->state(), MediaAudioOutput::State::Paused);
    }

    void unplayableSourceStopsTheRowWithAToast()
    {
        TestUtil::wait(controller().startRow("A", dir + "/broken.mp3"));
        // The fake never fails by itself, so the test raises the error the way an output would
        // report it.
        out->onError(QStringLiteral("format"));
        QVERIFY(!controller().rowPlaying("A"));
        QCOMPARE(ui->toasts, QStringList { "Voice playback failed" });
    }

    void rowClicksPlayPauseAndSeek()
    {
        TestHost host;
        host.add(voice("A", touch("a.mp3")));
        host.add(voice("B", touch("b.mp3"), 2, ""), true);
        host.render();
        // Must use the same side, scale and duration text as the painted row, or the clicks below
        // miss their targets.
        const auto l = MediaPaint::voiceLayout(false, r(1), 1, "00:10");
        host.click("A", l.button.center());
        QTRY_VERIFY(controller().rowPlaying("A"));
        QCOMPARE(marked, QStringList { "A" }); // the received row's read receipt
        QVERIFY(host.updated.contains("A"));
        // The second click lands on the time text, not the button, and still pauses the voice.
        host.click("A", QPoint(l.time.center()));
        QVERIFY(!controller().rowPlaying("A"));

        // The slider of a row that is not playing starts it, then seeks (10 s at 50: 5 s).
        const auto own = MediaPaint::voiceLayout(true, r(1), 1, "00:10");
        host.click("B", QPoint(own.track.left() + own.track.width() / 2, own.track.center().y()));
        QTRY_VERIFY(out->calls.contains("seek:5000"));
        QCOMPARE(controller().currentUuid(), QStringLiteral("B"));
        QCOMPARE(marked, QStringList { "A" }); // own rows send none
    }

    void remoteVoiceIsFetchedIntoTheCache()
    {
        TinyHttpServer server;
        // The answer is registered without the query that the message's address carries. The
        // suffix check below shows that the query does not end up in the cached file's name
        // either.
        server.answers["/v/7.mp3"] = { 200, "ID3 voice" };
        const QString url = server.url("/v/7.mp3?sig=1");
        const QVariantMap m = voice("V", url);
        openChat({ m });
        TestHost host;
        host.add(m);
        host.render();
        QVERIFY(host.animated.contains("V")); // blinking while not ready
        host.click("V", QPoint(5, 5));
        QVERIFY(out->sources.isEmpty()); // not ready: taps do nothing
        QTRY_VERIFY(host.store.of<VoiceRowState>("V").ready);
        const QString path = host.store.of<VoiceRowState>("V").file;
        QCOMPARE(QFileInfo(path).absolutePath(), QDir(dir + "/cache/voice").absolutePath());
        QCOMPARE(QFileInfo(path).suffix(), QStringLiteral("mp3"));
        // The row becomes ready before the message is necessarily written back, so the list is
        // read only once the writer is idle.
        QTRY_VERIFY(!MediaMessageWriter::isBusy("V"));
        const QVariantMap content
            = MediaContent::decode(ChatLogic::getMessageList("c").value().first().toMap());
        // The local path takes over file, while the address it came from is kept in file_url.
        QCOMPARE(content.value("file").toString(), path);
        QCOMPARE(content.value("file_url").toString(), url);
        host.click("V", QPoint(5, 5));
        QTRY_COMPARE(out->sources, QList<QUrl> { QUrl::fromLocalFile(path) });
    }

    void missingRemoteVoiceStaysNotReady()
    {
        TinyHttpServer server;
        TestHost host;
        // The server has no answer for this path. The row asks with HEAD first, and after that
        // failure no GET may follow.
        host.add(voice("W", server.url("/v/gone.mp3")));
        host.render();
        QTRY_VERIFY(server.requests.contains("HEAD /v/gone.mp3"));
        QTest::qWait(50);
        QVERIFY(!host.store.of<VoiceRowState>("W").ready);
        QVERIFY(!server.requests.contains("GET /v/gone.mp3"));
    }
};

QTEST_MAIN(TestVoice)
#include "tst_gui_voice.moc"
