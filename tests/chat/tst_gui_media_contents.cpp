/*
 * Drives the chat's picture, video, file and voice contents through their static calls and through
 * bubbles laid out in a TestHost, with fakes for the media backend and the system launcher. The
 * folders, content registration and fakes are set up once for the whole run. Each test then gets a
 * new RecordingUi, cleared picture and thumbnail states and one open chat "c" on page "p". Tests
 * that follow a download put their message into that chat and read it back from there, because the
 * result is written to the stored copy. Pictures, thumbnails and downloads finish later than the
 * call that starts them, so their results are awaited before they are compared.
 */
#include "chat/media/file_card_widget.h"
#include "chat/media/file_content.h"
#include "chat/media/image_content.h"
#include "chat/media/media_backend.h"
#include "chat/media/media_content.h"
#include "chat/media/media_contents.h"
#include "chat/media/media_download.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/media_message_writer.h"
#include "chat/media/video_content.h"
#include "chat/media/video_thumbnailer.h"
#include "chat/media/voice_content.h"
#include "chat/media/voice_controller.h"
#include "foundation/global.h"
#include "media_test_support.h"
#include "messaging/chat_logic.h"
#include "messaging/client_folders.h"
#include "platform/system_launcher.h"
#include "support/coro_wait.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest>

namespace {

// Answers true to every request, so the code under test goes down its success path. Opened and
// revealed paths are kept apart because tests depend on which of the two was chosen; openUrl
// leaves no record.
struct RecordingLauncher : SystemLauncher {
    QStringList opened, revealed;
    bool openUrl(const QUrl &) override { return true; }
    bool openFile(const QString &path) override
    {
        opened << path;
        return true;
    }
    bool revealFile(const QString &path) override
    {
        revealed << path;
        return true;
    }
};

// The defaults describe a message received from u2. Tests pass an empty sender for one's own
// message, and status 0 together with send and total for one still uploading. The content is
// stored as JSON text under "data", not as a nested map, so numbers and flags pass through JSON
// before they are read.
QVariantMap message(const QString &uuid, const QString &type, const QVariantMap &content,
    int status = 1, const QString &sender = QStringLiteral("u2"))
{
    return { { "uuid", uuid }, { "type", type }, { "status", status }, { "send_user_id", sender },
        { "user_id", "u2" }, { "group_id", "" },
        { "data",
            QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(content)).toJson()) } };
}

// Returns the path so that a fixture can be written and named in one expression. QImage::save
// picks the format from the suffix: a .png keeps the colour exactly, a .jpg only roughly, which
// decides how a test may compare pixels.
QString writeImage(const QString &path, QSize size, QColor colour)
{
    QImage img(size, QImage::Format_RGB32);
    img.fill(colour);
    img.save(path);
    return path;
}

} // namespace

// The tests share one directory that is not emptied between them, so file names matter. For
// example, failedDownloadLeavesTheFile expects no .zip in cache/Downloads and would fail if
// another test left one there.
class TestMediaContents : public QObject {
    Q_OBJECT
    QString dir;
    // Lives for one test: init creates it and cleanup deletes it, so toasts recorded by one test
    // do not show up in the next.
    RecordingUi *ui = nullptr;
    RecordingLauncher launcher;
    // Not reset by init. A test that counts probes has to clear factory.probed first, as
    // failedThumbnailIsTriedOncePerSession does.
    FakeMediaFactory factory;

    // Returns the store's present copy. The map a test passed to setMessageList keeps its old
    // values, so changes made by a download can only be seen here. An unknown uuid gives an empty
    // map.
    QVariantMap openChatMessage(const QString &uuid)
    {
        for (const QVariant &v : ChatLogic::getMessageList(QStringLiteral("c")).value())
            if (v.toMap().value("uuid").toString() == uuid)
                return v.toMap();
        return {};
    }

private slots:
    // The scratch directory comes first because the cache folder is built from it, and the path
    // checks below expect downloads and voice files under dir + "/cache".
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("media_contents"));
        ClientFolders::useFolders({ dir + "/cache" });
        MediaContents::registerAll();
        // As the application wires it: the last chat page closed stops the voice.
        ChatLogic::stopVoicePlayback = [] { VoiceController::getInstance().stop(); };
        MediaBackend::setFactoryForTest(&factory);
        SystemLauncher::install(&launcher);
    }
    // The launcher and the factory are members of this object, so the global pointers to them are
    // cleared before it goes away.
    void cleanupTestCase()
    {
        SystemLauncher::install(nullptr);
        MediaBackend::setFactoryForTest(nullptr);
        ClientFolders::useFolders({});
        BubbleContents::clearForTest();
    }
    void init()
    {
        ui = new RecordingUi;
        // Assigns a new value to the same object. The address installed in initTestCase stays
        // valid while both lists become empty.
        launcher = RecordingLauncher();
        // Loader and thumbnailer keep a state per path, including failures. Without clearing, a
        // path used by an earlier test could start out as loaded or failed.
        MediaImageLoader::instance().clearForTest();
        VideoThumbnailer::instance().clearForTest();
        ChatLogic::resetForTest();
        // Chat "c" is the one setMessageList and openChatMessage use; the page name "p" has to
        // match the one cleanup disposes.
        ChatLogic::init("p", { { "uuid", "c" } });
    }
    void cleanup()
    {
        // This is the only page, so disposing it also stops voice playback. It is done while ui
        // still exists.
        ChatLogic::dispose("p");
        delete ui;
    }

    void texts_data()
    {
        QTest::addColumn<QString>("got");
        QTest::addColumn<QString>("want");
        // Minutes are not folded into hours: 3725 s is 62 * 60 + 5, shown as 62:05. Likewise 6001
        // s is 100 * 60 + 1, and the minutes simply grow to three digits.
        QTest::newRow("video 3725 s") << MediaContent::videoTimeText(3725) << "62:05";
        QTest::newRow("video 59 s") << MediaContent::videoTimeText(59) << "00:59";
        QTest::newRow("video over 99 min") << MediaContent::videoTimeText(6001) << "100:01";
        // Part of a second counts as a whole one: 65.2 becomes 66 s, which is 01:06.
        QTest::newRow("voice rounds up") << MediaContent::voiceTimeText(65.2) << "01:06";
        QTest::newRow("voice without time") << MediaContent::voiceTimeText(0) << "00:00";
        // Backslashes count as separators on every platform, since the sender may run another
        // system than the receiver.
        QTest::newRow("name from a Windows path")
            << MediaContent::fileDisplayName({ { "file", "C:\\data\\report.pdf" } })
            << "report.pdf";
        QTest::newRow("name from a path")
            << MediaContent::fileDisplayName({ { "file", "/tmp/a/b.txt" } }) << "b.txt";
        // A name given in the content wins over the one derived from the path.
        QTest::newRow("name given")
            << MediaContent::fileDisplayName({ { "file", "/tmp/a/b.txt" }, { "name", "n.txt" } })
            << "n.txt";
        QTest::newRow("extension of several dots")
            << MediaContent::urlExtension("https://h/report.final.pdf") << "pdf";
        // The last dot counts, but the extension ends at the next slash, so "tar" comes back
        // without "/x". The query mark in the next row ends it in the same way.
        QTest::newRow("extension before a slash")
            << MediaContent::urlExtension("https://h/a.tar/x") << "tar";
        QTest::newRow("extension before a query")
            << MediaContent::urlExtension("https://h/a.mp3?x=1") << "mp3";
        // The last dot is directly followed by a slash, so the extension is empty. It must not
        // carry slashes or dots, because a downloaded file's local name ends in it.
        QTest::newRow("no climbing extension")
            << MediaContent::urlExtension("https://h/a./../../x") << "";
    }
    void texts()
    {
        QFETCH(QString, got);
        QFETCH(QString, want);
        QCOMPARE(got, want);
    }

    void fractionsAndRemote()
    {
        QCOMPARE(MediaContent::uploadFraction({ { "send", 5 } }), 0.0);
        QCOMPARE(MediaContent::uploadFraction({ { "send", 5 }, { "total", 0 } }), 0.0);
        QCOMPARE(MediaContent::uploadFraction({ { "send", 5 }, { "total", 20 } }), 0.25);
        QVERIFY(MediaContent::isRemote("HTTPS://h/x.png"));
        QVERIFY(!MediaContent::isRemote("/tmp/https://x"));
    }

    void cacheNamesNeverCollide()
    {
        // Thumbnails by the whole source: two clips of one name in two folders differ.
        QVERIFY(MediaContent::videoThumbPath("/a/clip.mp4")
            != MediaContent::videoThumbPath("/b/clip.mp4"));
        // Voice files: query and fragment do not count, the folder does.
        const QString a = MediaContent::voiceCachePath("https://h/v/1.mp3?t=1#x");
        // The two addresses differ only in query and fragment, so they must share one cached file;
        // otherwise the same voice would be fetched again for each variant.
        QCOMPARE(a, MediaContent::voiceCachePath("https://h/v/1.mp3?t=2"));
        QVERIFY(a != MediaContent::voiceCachePath("https://h/w/1.mp3"));
        // The last segment of these addresses is empty, "." or "..", which would name a directory
        // if used as it stands. The cached file must still get a real name and lie directly in
        // cache/voice.
        for (const QString url :
            { "https://h/", "https://h/.", "https://h/..", "https://h/a/.." }) {
            const QString p = MediaContent::voiceCachePath(url);
            const QString name = QFileInfo(p).fileName();
            QVERIFY2(name != "" && name != "." && name != "..", qPrintable(p));
            QCOMPARE(QFileInfo(p).absolutePath(), QDir(dir + "/cache/voice").absolutePath());
        }
    }

    // Adding a row lays it out, and nothing is rendered here, so the sizes cannot come from a
    // decoded picture. 1200x600 shrinks by 4 to 300x150. 20x400 is limited by its height of 300,
    // which gives a width of 20 * 300 / 400 = 15; only the received row is widened to 40.
    void imageSizeComesFromTheHeader()
    {
        TestHost host;
        const QString wide = writeImage(dir + "/wide.png", { 1200, 600 }, Qt::red);
        const QString tall = writeImage(dir + "/tall.png", { 20, 400 }, Qt::blue);
        host.add(message("w", "image", { { "file", wide } }));
        host.add(message("t", "image", { { "file", tall } }));
        host.add(message("t2", "image", { { "file", tall } }), true);
        QCOMPARE(host.rows[0].rect.size(), QSize(300, 150)); // at most 600 design units
        QCOMPARE(host.rows[1].rect.size(), QSize(40, 300)); // received: at least 80 wide
        QCOMPARE(host.rows[2].rect.size(), QSize(15, 300)); // own: no minimum
        // Laid out without a decode.
        QCOMPARE(MediaImageLoader::instance().state(wide), MediaImageLoader::State::none);
    }

    // The first render only asks for the picture and paints something else in its place. When the
    // worker has finished, the row's uuid turns up in relayouts, and the next render finds the
    // picture ready.
    void imageArrivesThenPaints()
    {
        TestHost host;
        const QString path = writeImage(dir + "/green.png", { 100, 80 }, Qt::green);
        host.add(message("g", "image", { { "file", path } }));
        QImage first = host.render();
        QVERIFY(first.pixelColor(host.rows[0].rect.center()) != QColor(Qt::green));
        QTRY_VERIFY(host.relayouts.contains("g"));
        QCOMPARE(host.render().pixelColor(host.rows[0].rect.center()), QColor(Qt::green));
    }

    // Pictures reach a row only through a worker: the first ask gets nothing, the worker's
    // picture covers the asked size; a file rewritten while its picture was being made shows
    // its new content; a picture larger than the pixmap cache is kept, not made again and again.
    void picturesAreMadeOnAWorker()
    {
        auto &loader = MediaImageLoader::instance();
        // Records each finished load, so that the end of the test can prove that repeated asks
        // started no further one.
        QSignalSpy finished(&loader, &MediaImageLoader::finished);
        const QString photo = writeImage(dir + "/photo.jpg", { 2000, 1500 }, Qt::blue);
        QVERIFY(loader.pixmap(photo, { 200, 100 }).isNull());
        QTRY_VERIFY(!loader.pixmap(photo, { 200, 100 }).isNull());
        const QPixmap pm = loader.pixmap(photo, { 200, 100 });
        // Covering 200x100 takes the larger of the two factors: 200 / 2000 = 0.1 against 100 /
        // 1500 = 0.067, so the result is 200x150. Below, 300x300 needs 300 / 1500 = 0.2, which
        // gives 400x300.
        QCOMPARE(pm.size(), QSize(200, 150)); // covers, keeping the sides' ratio
        const QColor blue = pm.toImage().pixelColor(100, 75);
        // JPEG does not keep pure blue exactly, hence a range instead of an equality.
        QVERIFY2(blue.blue() > 200 && blue.red() < 60, qPrintable(blue.name()));
        QCOMPARE(loader.state(photo), MediaImageLoader::State::loaded);
        // Loaded, but at another size: that picture too is made on a worker, not in this call.
        QVERIFY(loader.pixmap(photo, { 300, 300 }).isNull());
        QTRY_COMPARE(loader.pixmap(photo, { 300, 300 }).size(), QSize(400, 300));

        const QString changing = writeImage(dir + "/changing.png", { 400, 400 }, Qt::red);
        QVERIFY(loader.pixmap(changing, { 40, 40 }).isNull());
        writeImage(changing, { 400, 400 }, Qt::green);
        // forget has to follow the rewrite: an ask made between the two could still be answered
        // from the red file. The next ask must return nothing again, which shows that no earlier
        // picture is left.
        loader.forget(changing);
        QVERIFY(loader.pixmap(changing, { 40, 40 }).isNull());
        QTRY_VERIFY(!loader.pixmap(changing, { 40, 40 }).isNull());
        // Every worker done and heard: the first one's red picture is not taken.
        QThreadPool::globalInstance()->waitForDone();
        // waitForDone only ends the workers. What they report to this thread is handled by the
        // event loop, so a late red picture could only arrive here.
        QCoreApplication::processEvents();
        QCOMPARE(
            loader.pixmap(changing, { 40, 40 }).toImage().pixelColor(20, 20), QColor(Qt::green));

        // At 4 bytes a pixel this takes 3000 * 2500 * 4 = 30,000,000 bytes, well above the limit,
        // so QPixmapCache alone could not hold it.
        const QSize screen(3000, 2500); // over QPixmapCache's 10 MiB
        const QString large = writeImage(dir + "/large.png", screen, Qt::yellow);
        QVERIFY(loader.pixmap(large, screen).isNull());
        QTRY_VERIFY(!loader.pixmap(large, screen).isNull());
        // If the large picture were dropped after use, the five asks below would start new work
        // and this count would grow. The wait after the loop gives such work time to be counted.
        const qsizetype made = finished.size();
        for (int i = 0; i < 5; ++i)
            QVERIFY(!loader.pixmap(large, screen).isNull());
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(finished.size(), made);
        QVERIFY(!loader.isBusy());
    }

    void thumbnailWinsAndBrokenShows()
    {
        TestHost host;
        const QString thumb = writeImage(dir + "/thumb.png", { 50, 50 }, Qt::green);
        // The full picture does not exist, so the 50x50 size can only come from thumb_file. A
        // missing local file gets the broken size as soon as it is laid out, while a remote one
        // that has not been fetched gets the loading box.
        host.add(message("a", "image", { { "file", "/nope/full.png" }, { "thumb_file", thumb } }));
        host.add(message("b", "image", { { "file", dir + "/missing.png" } }));
        host.add(message("c", "image", { { "file", "https://h/x.png" } }));
        QCOMPARE(host.rows[0].rect.size(), QSize(50, 50));
        QCOMPARE(host.rows[1].rect.size(), MediaPaint::brokenFileSize(1, 300));
        QCOMPARE(host.rows[2].rect.size(), MediaPaint::loadingBoxSize(r(1)));
    }

    void fileDownloadsThenOpens()
    {
        TinyHttpServer server;
        server.answers["/f/report.pdf"] = { 200, QByteArray(5000, 'x') };
        const QString url = server.url("/f/report.pdf");
        const QVariantMap m = message("f1", "file", { { "file", url }, { "size", "4.88KB" } });
        // The message has to be in the open chat, because the download records its progress and
        // result in the stored copy and not in m.
        ChatLogic::setMessageList("c", { m });

        const QString path = TestUtil::wait(FileContent::open(m));
        QVERIFY(path.startsWith(dir + "/cache/Downloads/"));
        QVERIFY(path.endsWith(".pdf"));
        QCOMPARE(QFileInfo(path).size(), 5000);
        QCOMPARE(launcher.opened, QStringList { path });
        // The open chat's copy: the new path, the old address, the download over.
        QTRY_VERIFY(!MediaMessageWriter::isBusy("f1"));
        const QVariantMap content = MediaContent::decode(openChatMessage("f1"));
        QCOMPARE(content.value("file").toString(), path);
        QCOMPARE(content.value("file_url").toString(), url);
        QVERIFY(!content.contains("downloading"));
        QCOMPARE(content.value("received").toLongLong(), 5000);

        // The second open uses the local copy.
        launcher.opened.clear();
        // Counted just before the second open, so an unchanged number proves that the server was
        // not asked again.
        const int before = server.requests.size();
        QCOMPARE(TestUtil::wait(FileContent::open(openChatMessage("f1"))), path);
        QCOMPARE(server.requests.size(), before);

        // The copy removed: fetched again from file_url under a new name.
        QFile::remove(path);
        const QString again = TestUtil::wait(FileContent::open(openChatMessage("f1")));
        QVERIFY(!again.isEmpty());
        QVERIFY(again != path);
        QVERIFY(QFileInfo::exists(again));
    }

    // The server has no answer for this address. A failed download gives an empty path and one
    // toast, opens nothing, and leaves the address in "file", so the message can be tried again.
    void failedDownloadLeavesTheFile()
    {
        TinyHttpServer server;
        const QString url = server.url("/gone.zip");
        const QVariantMap m = message("f2", "file", { { "file", url } });
        ChatLogic::setMessageList("c", { m });
        QCOMPARE(TestUtil::wait(FileContent::open(m)), QString());
        QCOMPARE(ui->toasts, QStringList { "Download file failed" });
        QVERIFY(launcher.opened.isEmpty());
        QTRY_VERIFY(!MediaMessageWriter::isBusy("f2"));
        const QVariantMap content = MediaContent::decode(openChatMessage("f2"));
        QCOMPARE(content.value("file").toString(), url);
        QVERIFY(!content.contains("downloading"));
        // No partial file may stay behind. Filtering by .zip keeps files left by other tests out
        // of the check.
        QVERIFY(QDir(dir + "/cache/Downloads").entryList(QDir::Files).filter(".zip").isEmpty());
    }

    void staleDownloadingFlagDoesNotBlock()
    {
        // A flag left in the store by a download that ended with the process.
        QDir().mkpath(dir + "/cache/Downloads");
        // Lies in the download folder on purpose: a received local path outside the cache is
        // refused, as receivedLocalPathOutsideTheCacheIsNotOpened shows.
        const QString local = dir + "/cache/Downloads/kept.txt";
        QFile f(local);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("k");
        f.close();
        const QVariantMap m = message("f3", "file", { { "file", local }, { "downloading", true } });
        // The look does not take the stored flag at its word. Otherwise the file would appear to
        // be downloading for good, and open would wait for a download that no longer runs.
        QVERIFY(!FileContent::lookOf(m).downloading);
        QCOMPARE(TestUtil::wait(FileContent::open(m)), local);
        QCOMPARE(launcher.opened, QStringList { local });
    }

    // The empty sender makes this one's own message. Its path goes to the launcher as it is, even
    // though the file is gone, with no cache check and no download.
    void ownFileWithoutCopyGoesToPreviewUnchanged()
    {
        const QString gone = dir + "/gone.doc";
        const QVariantMap m = message("f4", "file", { { "file", gone } }, 1, "");
        QCOMPARE(TestUtil::wait(FileContent::open(m)), gone);
        QCOMPARE(launcher.opened, QStringList { gone });
    }

    void receivedLocalPathOutsideTheCacheIsNotOpened()
    {
        // A peer named a file of this machine: it is neither opened nor revealed.
        const QString mine = dir + "/private.txt";
        // The file has to exist. Without it, the "File not found" toast could come from its
        // absence and not from its place outside the cache.
        QFile f(mine);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        QCOMPARE(TestUtil::wait(FileContent::open(message("f6", "file", { { "file", mine } }))),
            QString());
        QVERIFY(launcher.opened.isEmpty());
        QVERIFY(launcher.revealed.isEmpty());
        QCOMPARE(ui->toasts, QStringList { "File not found" });
    }

    void receivedProgramsAreRevealed()
    {
        // A downloaded script, in the cache.
        QDir().mkpath(dir + "/cache/Downloads");
        // In the cache, so the rule about the place lets it through and only the kind of file
        // decides. It is shown in its folder instead of being opened, because opening a script
        // could run it.
        const QString script = dir + "/cache/Downloads/run.sh";
        QFile f(script);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n");
        f.close();
        TestUtil::wait(FileContent::open(message("f5", "file", { { "file", script } })));
        QVERIFY(launcher.opened.isEmpty());
        QCOMPARE(launcher.revealed, QStringList { script });
    }

    // Both messages name the same file, and the thumbnailer keeps its state by path, so they share
    // one attempt. A failure is remembered: six renders of two rows lead to a single probe.
    // Without that, each repaint would probe the broken file again.
    void failedThumbnailIsTriedOncePerSession()
    {
        TestHost host;
        const QString video = dir + "/clip.webm";
        QFile f(video);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a video");
        f.close();
        factory.probed.clear();
        host.add(message("v1", "video", { { "file", video }, { "time", 59 } }));
        host.add(message("v2", "video", { { "file", video } }));
        host.render();
        QTRY_COMPARE(VideoThumbnailer::instance().state(video), VideoThumbnailer::State::failed);
        for (int i = 0; i < 5; ++i)
            host.render();
        QCOMPARE(factory.probed.size(), 1);
        QCOMPARE(host.rows[0].rect.size(), MediaPaint::emptyVideoSize(r(1)));
        // Nothing was written back into the messages.
        QVERIFY(!MediaContent::decode(host.rows[0].message).contains("thumb_file"));
    }

    // A stored thumb_file counts only while it exists on disk. The video was not written either,
    // so the attempt may already have failed; the test only demands that rendering asked for a new
    // thumbnail.
    void deletedStoredThumbnailIsMadeAgain()
    {
        const QString video = dir + "/other.webm";
        const QVariantMap m
            = message("v3", "video", { { "file", video }, { "thumb_file", dir + "/deleted.png" } });
        QCOMPARE(VideoContent::thumbnailOf(MediaContent::decode(m)), QString());
        TestHost host;
        host.add(m);
        host.render();
        QVERIFY(VideoThumbnailer::instance().state(video) != VideoThumbnailer::State::none);
    }

    void bubbleStates()
    {
        // Every state the media contents draw, for a person to look at.
        TestHost host;
        host.resize(360, 100);
        const QString photo = dir + "/photo.png";
        {
            QImage img(640, 400, QImage::Format_RGB32);
            QPainter p(&img);
            QLinearGradient g(0, 0, 640, 400);
            g.setColorAt(0, QColor(0xFF3FA7D6));
            g.setColorAt(1, QColor(0xFFF4D35E));
            p.fillRect(img.rect(), g);
            p.end();
            img.save(photo);
        }
        const QString thumb = writeImage(dir + "/vthumb.png", { 300, 200 }, QColor(0xFF334455));
        const QString doc = dir + "/minutes.docx";
        // Creates an empty file, as only its existence matters; the temporary QFile closes it at
        // the end of the statement.
        QFile(doc).open(QIODevice::WriteOnly);
        // Rows of one's own pass true to add, in step with the empty sender in the message. send
        // and total give the upload progress, here 30 of 100.
        host.add(message("i-up", "image", { { "file", photo }, { "send", 30 }, { "total", 100 } },
                     0, ""),
            true);
        host.add(message("i-ok", "image", { { "file", photo } }));
        host.add(message("i-broken", "image", { { "file", dir + "/expired.png" } }));
        host.add(message("v-up", "video",
                     { { "file", dir + "/v.mp4" }, { "thumb_file", thumb }, { "time", 75 },
                         { "send", 60 }, { "total", 100 } },
                     0, ""),
            true);
        host.add(message("v-ok", "video",
            { { "file", dir + "/v.mp4" }, { "thumb_file", thumb }, { "time", 3725 } }));
        host.add(
            message("f-up", "file",
                { { "file", doc }, { "size", "1.50MB" }, { "send", 50 }, { "total", 100 } }, 0, ""),
            true);
        host.add(
            message("f-failed", "file", { { "file", doc }, { "size", "1.50MB" } }, 4, ""), true);
        host.add(message(
            "f-remote", "file", { { "file", "https://h/plan.pdf" }, { "size", "820.00KB" } }));
        host.add(message("f-done", "file",
            { { "file", doc }, { "name", "minutes.docx" }, { "size", "1.50MB" } }));
        host.add(message(
            "s-remote", "sound", { { "file", "https://127.0.0.1:1/v.mp3" }, { "time", 7.2 } }));
        host.render(); // starts the loads
        // Both pictures must be loaded before the grab, or the shot would show their placeholders.
        QTRY_VERIFY(MediaImageLoader::instance().state(photo) == MediaImageLoader::State::loaded);
        QTRY_VERIFY(MediaImageLoader::instance().state(thumb) == MediaImageLoader::State::loaded);
        const QString shot = TestUtil::grab(&host, "media_bubble_states");
        QVERIFY(QFileInfo::exists(shot));

        // The look is filled in by hand because a stored downloading flag alone does not produce
        // this state, as staleDownloadingFlagDoesNotBlock shows.
        FileCardWidget downloading({ doc, "minutes.docx", "1.50MB", true, 300, 1000 });
        downloading.resize(downloading.sizeHint());
        QVERIFY(QFileInfo::exists(TestUtil::grab(&downloading, "media_file_downloading")));
    }
};

// The class is declared in this .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestMediaContents)
#include "tst_gui_media_contents.moc"
