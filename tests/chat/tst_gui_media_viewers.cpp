/*
 * Sends mouse and key events to the full-screen gallery and video player, and to the small message
 * widgets that open them, then reads back their state. RecordingUi keeps a list of the popups
 * opened, and each test gets a new one. FakeMediaFactory supplies video playbacks that stay
 * unloaded until the test calls load, so no real video is needed and every command to them can be
 * compared. The three pictures are written once and shared, and AppWiring::install must have run
 * before Global::previewFile can open a viewer.
 */
#include "app/app_wiring.h"
#include "chat/media/chat_image_preview.h"
#include "chat/media/chat_video_player.h"
#include "chat/media/file_card_widget.h"
#include "chat/media/media_backend.h"
#include "chat/media/media_contents.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/message_image.h"
#include "chat/media/message_video.h"
#include "chat/media/quil_image_gallery.h"
#include "chat/media/video_image_widget.h"
#include "chat/media/video_thumbnailer.h"
#include "foundation/global.h"
#include "media_test_support.h"
#include "messaging/client_folders.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QAbstractButton>
#include <QSlider>
#include <QtTest>

class TestMediaViewers : public QObject {
    Q_OBJECT
    QString dir;
    RecordingUi *ui = nullptr;
    FakeMediaFactory factory;
    // Order and sizes matter: the first is 800x600, the same 4:3 shape as the 640x480 gallery, so
    // at zoom 1 it fills the window exactly.
    QStringList pictures;

    // The white ellipse, 20 pixels in from the edges, makes cropping or stretching visible in the
    // grabbed shots.
    QString picture(const QString &name, QSize size, QColor colour)
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(colour);
        QPainter p(&img);
        p.setPen(QPen(Qt::white, 8));
        p.drawEllipse(img.rect().adjusted(20, 20, -20, -20));
        p.end();
        const QString path = dir + "/" + name;
        img.save(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("media_viewers"));
        ClientFolders::useFolders({ dir + "/cache" });
        MediaBackend::setFactoryForTest(&factory);
        // The application fills the viewers that previewFile opens.
        AppWiring::install();
        pictures = { picture("one.png", { 800, 600 }, QColor(0xFF2A6F97)),
            picture("two.png", { 400, 900 }, QColor(0xFF61A5C2)),
            picture("three.png", { 1600, 900 }, QColor(0xFFE07A5F)) };
    }
    // Undoes the global hooks: the factory is a member of this object and must not be reachable
    // after it, and the two viewers were filled by AppWiring::install.
    void cleanupTestCase()
    {
        MediaBackend::setFactoryForTest(nullptr);
        ClientFolders::useFolders({});
        BubbleContents::clearForTest();
        Global::imageViewer = nullptr;
        Global::videoViewer = nullptr;
    }
    void init() { ui = new RecordingUi; }
    void cleanup() { delete ui; }

    void galleryPagesWithKeysArrowsAndSwipes()
    {
        QuilImageGallery g(pictures, 1);
        g.resize(640, 480);
        QCOMPARE(g.currentIndex(), 1);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.currentIndex(), 2);
        QTest::keyClick(&g, Qt::Key_Right); // the last page stays
        QCOMPARE(g.currentIndex(), 2);
        // On the arrow a click turns the page; elsewhere it closes the gallery, as
        // galleryClosesOnClickAndEscape checks.
        QTest::mouseClick(&g, Qt::LeftButton, {}, g.previousArrow().center());
        QCOMPARE(g.currentIndex(), 1);
        // A swipe to the left turns to the next page.
        QTest::mousePress(&g, Qt::LeftButton, {}, QPoint(400, 240));
        QTest::mouseMove(&g, QPoint(300, 240));
        // The release lies 150 pixels left of the press, far enough to count as a swipe and not as
        // a click.
        QTest::mouseRelease(&g, Qt::LeftButton, {}, QPoint(250, 240));
        QCOMPARE(g.currentIndex(), 2);
        QVERIFY(ui->popups.isEmpty() || ui->popups.last().open);
    }

    void galleryZoomKeepsThePointAndClamps()
    {
        QuilImageGallery g(pictures, 0);
        g.resize(640, 480);
        const QRectF before = g.imageRect();
        // 800x600 fits 640x480 with the factor 0.8 on both sides, so there is no margin around the
        // picture.
        QCOMPARE(before.size(), QSizeF(640, 480));
        const QPointF at(500, 400);
        const QPointF rel(
            (at.x() - before.left()) / before.width(), (at.y() - before.top()) / before.height());
        // The picture point under the cursor must stay there. At zoom 2 the picture is 1280 wide
        // and rel.x is 500 / 640 = 0.78125, so the left edge moves to 500 - 1000 = -500.
        g.zoomBy(2, at);
        QCOMPARE(g.zoom(), 2.0);
        const QRectF after = g.imageRect();
        QCOMPARE(after.left() + rel.x() * after.width(), at.x());
        QCOMPARE(after.top() + rel.y() * after.height(), at.y());
        for (int i = 0; i < 20; ++i)
            g.zoomBy(2, at);
        QCOMPARE(g.zoom(), QuilImageGallery::kMaxZoom);
        // Zooming out stops at the fitted size, however often it is halved.
        for (int i = 0; i < 40; ++i)
            g.zoomBy(0.5, at);
        QCOMPARE(g.zoom(), 1.0);
        QCOMPARE(g.imageRect(), before); // back in place, no drift
        // Dragging a zoomed picture pans it, within its edges; a page turn resets the zoom.
        g.zoomBy(2, QPointF(320, 240));
        QTest::mousePress(&g, Qt::LeftButton, {}, QPoint(300, 240));
        QTest::mouseMove(&g, QPoint(2000, 240));
        QTest::mouseRelease(&g, Qt::LeftButton, {}, QPoint(2000, 240));
        QCOMPARE(g.imageRect().left(), 0.0);
        QCOMPARE(g.currentIndex(), 0);
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.zoom(), 1.0);
    }

    // The gallery is opened through fullScreenPopup so that ui records it and its open flag can be
    // checked. The click lands in the middle of the window, away from the arrows, where it closes
    // instead of paging.
    void galleryClosesOnClickAndEscape()
    {
        for (bool escape : { false, true }) {
            auto *g = new QuilImageGallery(pictures, 0);
            auto task = UI::fullScreenPopup(g);
            g->resize(640, 480);
            if (escape)
                QTest::keyClick(g, Qt::Key_Escape);
            else
                QTest::mouseClick(g, Qt::LeftButton, {}, QPoint(320, 240));
            QVERIFY(!ui->popups.last().open);
        }
    }

    void galleryShowsBrokenPageAndPng()
    {
        // The second file was not written. It still counts as a page and can be turned to, so the
        // indices keep matching the list.
        QuilImageGallery g({ pictures.at(0), dir + "/deleted.png", pictures.at(2) }, 0);
        g.resize(640, 480);
        // Loaded before the grab, so that the shot shows the picture and not a page still waiting
        // for it.
        MediaImageLoader::instance().request(pictures.at(0));
        QTRY_VERIFY(
            MediaImageLoader::instance().state(pictures.at(0)) == MediaImageLoader::State::loaded);
        QVERIFY(!g.grab().toImage().isNull());
        TestUtil::grab(&g, "media_gallery");
        QTest::keyClick(&g, Qt::Key_Right);
        QCOMPARE(g.currentIndex(), 1);
        TestUtil::grab(&g, "media_gallery_broken_page");
    }

    // The message carries only its data, with no uuid and no chat around it, so the single page
    // has to come from the message itself.
    void singleShowsOnlyThisImage()
    {
        const QVariantMap wrapped { { "data", QString("{\"file\":\"%1\"}").arg(pictures.at(1)) } };
        const auto pages = TestUtil::wait(ChatImagePreview::collect(wrapped, true));
        QCOMPARE(pages.images, QStringList { pictures.at(1) });
        QCOMPARE(pages.index, 0);
    }

    void playerPlaysOnLoadAndHidesItsControls()
    {
        // A static setting, shortened to keep the test quick; it stays at 50 ms for the tests that
        // follow.
        ChatVideoPlayer::hideControlsAfterMs = 50;
        ChatVideoPlayer player(dir + "/clip.webm");
        player.resize(800, 600);
        // Points at the playback made last, so it has to be read right after the player is
        // constructed.
        FakeVideoPlayback *v = factory.lastVideo;
        QCOMPARE(v->sources, QList<QUrl> { QUrl::fromLocalFile(dir + "/clip.webm") });
        QVERIFY(!player.isInitialized());
        QVERIFY(player.controlsShown());
        TestUtil::grab(&player, "media_player_loading");
        // Loading alone starts playback. The duration is in milliseconds: 125,000 is 125 s, or 2 *
        // 60 + 5, shown as 02:05.
        v->load(125'000);
        QVERIFY(player.isInitialized());
        QVERIFY(player.isPlaying());
        QCOMPARE(player.durationText(), QStringLiteral("02:05"));
        QTRY_VERIFY(!player.controlsShown());
        // A click shows them, and they stay: the click does not restart the timer.
        player.toggleControls();
        QVERIFY(player.controlsShown());
        // More than twice the hiding delay, so a timer restarted by the click would have hidden
        // the controls by now.
        QTest::qWait(120);
        QVERIFY(player.controlsShown());
        player.pause();
        QVERIFY(player.bigPlayButton()->isVisibleTo(&player));
        TestUtil::grab(&player, "media_player_paused");
    }

    void playerSeeksAndRestartsFromTheEnd()
    {
        ChatVideoPlayer player(dir + "/clip.webm");
        FakeVideoPlayback *v = factory.lastVideo;
        v->load(120'000);
        // 50 percent of 120,000 ms is 60,000. Playback is paused before the seek and resumed after
        // it.
        player.seekToProgress(50);
        QCOMPARE(
            v->calls.mid(v->calls.size() - 3), (QStringList { "pause", "seek:60000", "play" }));
        // Seeking to the end leaves the video stopped. The next play must first go back to 0, or
        // it would start with nothing left to play.
        player.seekToProgress(100);
        QVERIFY(!v->playing);
        player.play();
        QCOMPARE(v->calls.mid(v->calls.size() - 2), (QStringList { "seek:0", "play" }));
    }

    void playerUsesTheFetchedCopyOfARemoteVideo()
    {
        const QString url = QStringLiteral("https://h/m/1700.mp4");
        {
            // With no local copy yet, the address itself is played. This player is gone before the
            // copy is made, so the second one chooses its source afresh.
            ChatVideoPlayer player(url);
            QCOMPARE(factory.lastVideo->sources, QList<QUrl> { QUrl(url) });
        }
        // The thumbnailer decides where a fetched copy lies, and the player looks in that same
        // place. An empty file is enough, since only its existence counts here.
        const QString copy = VideoThumbnailer::localCopyOf(url);
        QDir().mkpath(QFileInfo(copy).absolutePath());
        QFile f(copy);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        ChatVideoPlayer player(url);
        QCOMPARE(factory.lastVideo->sources, QList<QUrl> { QUrl::fromLocalFile(copy) });
    }

    void playerWithoutVideoSupportStillCloses()
    {
        // The fake is missing only while the player is constructed and is put back at once, so
        // later tests do not run on the real backend.
        MediaBackend::setFactoryForTest(nullptr);
        // The real plugin may exist; a missing one must leave a closable screen either way.
        auto *player = new ChatVideoPlayer(dir + "/missing.webm");
        MediaBackend::setFactoryForTest(&factory);
        auto task = UI::fullScreenPopup(player);
        player->resize(400, 300);
        player->play();
        player->closeButton()->click();
        QVERIFY(!ui->popups.last().open);
    }

    void widgetWrappersOpenTheViewers()
    {
        const QString data = QString("{\"file\":\"%1\"}").arg(pictures.at(0));
        MessageImage image({ { "uuid", "i" }, { "data", data } }, true);
        image.resize(image.sizeHint());
        // 800x600 is scaled to a width of 300, so the height is 600 * 300 / 800 = 225.
        QCOMPARE(image.sizeHint(), QSize(300, 225));
        QTest::mouseClick(&image, Qt::LeftButton, {}, QPoint(10, 10));
        // The gallery opens some time after the click, not within it, so the popup is awaited.
        QTRY_COMPARE(ui->popups.size(), 1);
        auto *gallery = qobject_cast<QuilImageGallery *>(ui->popups.last().view);
        QVERIFY(gallery);
        QCOMPARE(gallery->count(), 1);
        UI::closePopup(gallery);

        // Collects the calls of the tap callback; one entry at the end shows that a single click
        // called it exactly once, besides opening the player.
        QStringList order;
        MessageVideo video({ { "uuid", "v" },
                               { "data",
                                   QString("{\"file\":\"%1/clip.mp4\",\"thumb_file\":\"%2\"}")
                                       .arg(dir, pictures.at(1)) } },
            {}, [&] { order << "tap"; });
        video.resize(video.sizeHint());
        QTest::mouseClick(&video, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_COMPARE(ui->popups.size(), 2);
        QVERIFY(qobject_cast<ChatVideoPlayer *>(ui->popups.last().view));
        QCOMPARE(order, QStringList { "tap" });
        UI::closePopup(ui->popups.last().view);

        int errors = 0;
        QString thumb;
        // The video does not exist, so the error callback has to run exactly once, while the
        // thumbnail callback is not called and the path stays empty.
        VideoImageWidget failing(
            dir + "/nothing.mp4", QString(), 59, [&](QString p) { thumb = p; }, [&] { ++errors; });
        QTRY_COMPARE(errors, 1);
        QVERIFY(thumb.isEmpty());
        QVERIFY(failing.path().isEmpty());

        int taps = 0;
        FileCardWidget card({ dir + "/a.pdf", "a.pdf", "1.00KB" }, [&] { ++taps; });
        card.resize(card.sizeHint());
        QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(taps, 1);
    }

    void previewFileOpensTheViewers()
    {
        // Returns the class name of the viewer that opened, or an empty string if none appeared in
        // time. The popup is closed before returning, so the second call does not open on top of
        // the first viewer.
        auto open = [this](const QString &path) -> QString {
            auto task = Global::previewFile(path);
            if (!QTest::qWaitFor([this] { return !ui->popups.isEmpty(); }))
                return QString();
            const QString cls
                = QString::fromLatin1(ui->popups.last().view->metaObject()->className());
            UI::closePopup(ui->popups.last().view);
            return cls;
        };
        QCOMPARE(open(pictures.at(0)), QStringLiteral("QuilImageGallery"));
        // ui keeps closed popups in its list, so without clearing it the next wait would end at
        // once on the gallery's old entry.
        ui->popups.clear();
        // No clip.mp4 is written in this directory, so the viewer is chosen by the name and not by
        // the content.
        QCOMPARE(open(dir + "/clip.mp4"), QStringLiteral("ChatVideoPlayer"));
    }
};

QTEST_MAIN(TestMediaViewers)
#include "tst_gui_media_viewers.moc"
