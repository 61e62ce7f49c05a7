/*
 * Makes short WebM clips with GStreamer and runs them through the real media plugin, checking the
 * thumbnailer, the player and the video bubble against known picture content and length. The first
 * clip is made once in initTestCase and shared; the tests that need sound, an unreadable file or
 * an unused path make their own. Decoding is asynchronous, so the tests poll with long time
 * limits. The thumbnailer is a process-wide object that remembers a state for each path, which is
 * why a test that needs a new thumbnail must use a new file name.
 */
#include "chat/media/chat_video_player.h"
#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "chat/media/media_contents.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/media_message_writer.h"
#include "chat/media/video_thumbnailer.h"
#include "media_test_support.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "support/test_util.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// A real video, made at test time, decoded by the real plugin without a window.
class TestMediaVideoProbe : public QObject {
    Q_OBJECT
    QString dir;
    // Path of the shared clip. Tests only read it, as later ones depend on its content.
    QString clip;

private slots:
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("video_probe"));
        ClientFolders::useFolders({ dir + "/cache" });
        MediaContents::registerAll();
        const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        // A missing tool fails the run instead of skipping it, because nothing here can be tested
        // without the clip.
        QVERIFY2(!gst.isEmpty(), "gst-launch-1.0 (gstreamer1.0-tools) is needed to make the clip");
        clip = dir + "/clip.webm";
        // 50 frames at 25 per second: two seconds of 320 by 240.
        QProcess p;
        p.start(gst,
            { "-q", "videotestsrc", "num-buffers=50", "pattern=smpte", "!",
                "video/x-raw,width=320,height=240,framerate=25/1", "!", "vp8enc", "!", "webmmux",
                "!", "filesink", "location=" + clip });
        QVERIFY(p.waitForFinished(60000));
        // Both checks are needed: the exit code catches a pipeline that failed, the size one that
        // wrote nothing.
        QCOMPARE(p.exitCode(), 0);
        QVERIFY(QFileInfo(clip).size() > 0);
        QVERIFY2(MediaBackend::factory(), "the audio and video plugin did not load");
    }
    void cleanupTestCase()
    {
        ClientFolders::useFolders({});
        BubbleContents::clearForTest();
    }

    void thumbnailAndDurationOfARealVideo()
    {
        auto &t = VideoThumbnailer::instance();
        // The spy is connected before the request, so a finish that comes quickly is still
        // counted.
        QSignalSpy done(&t, &VideoThumbnailer::finished);
        t.request(clip);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(t.state(clip), VideoThumbnailer::State::done);
        const QString thumb = t.path(clip);
        QCOMPARE(thumb, MediaContent::videoThumbPath(clip));
        QImageReader reader(thumb);
        reader.setDecideFormatFromContent(true);
        QCOMPARE(reader.format(), QByteArray("jpeg")); // JPEG whatever the name says
        const int side = VideoThumbnailer::thumbnailSide();
        // The clip is 4 to 3, so the height is three quarters of the side: a side of 280 would
        // give 210.
        QCOMPARE(reader.size(), QSize(side, side * 3 / 4));
        // The picture itself, not a blank frame: the test pattern's bars differ left to right.
        const QImage image = reader.read();
        // The pattern's upper part has seven equal bars, so a fourteenth of the width from either
        // edge is the middle of the first and of the last bar.
        QVERIFY(image.pixelColor(side / 14, 20) != image.pixelColor(side - side / 14, 20));
        // 50 frames at 25 per second are 2000 ms; the margin allows for rounding in the container
        // and the decoder.
        QVERIFY2(qAbs(t.durationMs(clip) - 2000) <= 100,
            qPrintable(QString::number(t.durationMs(clip))));
    }

    void playerOpensARealVideo()
    {
        // Shared by all players. At 60 seconds the controls outlast the waits in this test, so
        // they are still there for the picture grabbed at the end.
        ChatVideoPlayer::hideControlsAfterMs = 60000;
        ChatVideoPlayer player(clip);
        player.resize(640, 480);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.isInitialized(), 30000);
        QCOMPARE(player.durationText(), QStringLiteral("00:02"));
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        // Pausing is confirmed through the player's state, which may follow the call only later.
        player.pause();
        QTRY_VERIFY(!player.isPlaying());
        TestUtil::grab(&player, "media_player_real_video");
    }

    // A video with sound on a machine without a sound device plays on, silently, and its
    // controls stay on top of the picture: no part of the player is a native window, which the
    // window system would draw over the painted controls.
    void playerPlaysAVideoWithSoundSilentlyWithItsControls()
    {
        const QString gst = QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0"));
        const QString av = dir + "/with_sound.webm";
        QProcess p;
        // Two branches meet in the muxer named m, which the last argument links to. Each has a
        // queue, so that neither blocks the other while the muxer waits for both. The video part
        // is 75 frames at 25 per second, three seconds.
        p.start(gst,
            { "-q", "videotestsrc", "num-buffers=75", "pattern=smpte", "!",
                "video/x-raw,width=320,height=240,framerate=25/1", "!", "vp8enc", "!", "queue", "!",
                "webmmux", "name=m", "!", "filesink", "location=" + av, "audiotestsrc",
                "num-buffers=150", "!", "audio/x-raw,rate=48000,channels=1", "!", "audioconvert",
                "!", "opusenc", "!", "queue", "!", "m." });
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);

        ChatVideoPlayer::hideControlsAfterMs = 60000;
        ChatVideoPlayer player(av);
        player.resize(640, 480);
        player.show();
        QTRY_VERIFY_WITH_TIMEOUT(player.isInitialized(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player.isPlaying(), 10000);
        // Playing alone is not enough: the position must also advance, which shows that the
        // missing sound device does not hold up the clock.
        QTRY_VERIFY_WITH_TIMEOUT(player.progress() > 0, 10000);
        QVERIFY(player.controlsShown());
        QVERIFY(player.closeButton()->isVisible());
        QVERIFY(player.playButton()->isVisible());
        // The search covers all descendants, not just direct children, so a native window nested
        // deeper is found too.
        for (QWidget *w : player.findChildren<QWidget *>())
            QVERIFY2(!w->testAttribute(Qt::WA_NativeWindow), w->metaObject()->className());
        // The picture itself is painted: the bars of the test pattern differ left to right.
        const QImage shot = player.grab().toImage();
        // With the picture filling the 640 pixels, each bar is about 91 wide, so 200 is in the
        // third and 440 in the fifth. Both points lie away from the centre, where a button could
        // cover the picture.
        QVERIFY(shot.pixelColor(200, 150) != shot.pixelColor(440, 150));
        TestUtil::grab(&player, "media_player_video_with_sound");
        player.pause();
        QTRY_VERIFY(!player.isPlaying());
        QVERIFY(player.bigPlayButton()->isVisible());
    }

    void unreadableVideoFailsOnce()
    {
        const QString bad = dir + "/bad.webm";
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The file exists and has content, so the failure has to come from decoding and not from a
        // missing or empty file.
        f.write(QByteArray(4096, 'z'));
        f.close();
        auto &t = VideoThumbnailer::instance();
        QSignalSpy done(&t, &VideoThumbnailer::finished);
        t.request(bad);
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(t.state(bad), VideoThumbnailer::State::failed);
        // The signal's second argument is the thumbnail's path, which is empty on failure.
        QVERIFY(done.first().at(1).toString().isEmpty());
        // A failed path stays failed: asking again must neither decode again nor signal again. The
        // short wait gives a second signal time to arrive.
        t.request(bad);
        QTest::qWait(100);
        QCOMPARE(done.size(), 1);
    }

    void bubbleWritesTheNewThumbnailBack()
    {
        const QString other = dir + "/other.webm";
        // A copy under a new name has no remembered state and no thumbnail yet, unlike the shared
        // clip. QFile::copy does not overwrite, so the target must not exist beforehand.
        QVERIFY(QFile::copy(clip, other));
        ChatLogic::init("p", { { "uuid", "c" } });
        // Its stored thumbnail is gone: the one made again lands on the same name and shows.
        const QString thumb = MediaContent::videoThumbPath(other);
        // Both paths go in through one arg call, which replaces them in a single pass, so a
        // percent sign in the first path cannot be taken for a placeholder.
        const QVariantMap m { { "uuid", "v" }, { "type", "video" }, { "status", 1 },
            { "send_user_id", "u2" },
            { "data",
                QString("{\"file\":\"%1\",\"thumb_file\":\"%2\",\"time\":2}").arg(other, thumb) } };
        // The chat needs the message as well as the host, because the write-back is read from the
        // chat's list below.
        ChatLogic::setMessageList("c", { m });
        TestHost host;
        host.add(m);
        host.render();
        // The bubble asks for a new layout once its thumbnail is ready, which here includes
        // decoding the video.
        QTRY_VERIFY_WITH_TIMEOUT(host.relayouts.contains("v"), 30000);
        QTRY_VERIFY(!MediaMessageWriter::isBusy("v"));
        const QVariantMap stored
            = MediaContent::decode(ChatLogic::getMessageList("c").value().first().toMap());
        QCOMPARE(stored.value("thumb_file").toString(), MediaContent::videoThumbPath(other));
        // The host keeps the message it was given, so the rewritten one is handed over before the
        // picture is rendered again.
        host.setMessage(ChatLogic::getMessageList("c").value().first().toMap());
        host.render();
        // The image loader works in the background; the grab waits until it has the thumbnail, or
        // it would show the bubble without its picture.
        QTRY_VERIFY(MediaImageLoader::instance().state(stored.value("thumb_file").toString())
            == MediaImageLoader::State::loaded);
        TestUtil::grab(&host, "media_video_real_thumbnail");
        ChatLogic::dispose("p");
    }
};

QTEST_MAIN(TestMediaVideoProbe)
#include "tst_media_video_probe.moc"
