// Received files on a desktop without a program for them and without a sound device: Bob sends
// Alice a file; her tap downloads it and, when nothing can open it, tells her and offers its
// folder. A file the service no longer has fails to download, and she is told so. A video with
// sound plays silently, with its controls over the picture.
#include "chat/chat_page.h"
#include "chat/media/chat_video_player.h"
#include "chat/media/media_image_loader.h"
#include "chat/media/video_thumbnailer.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "foundation/lg.h"
#include "messaging/im_message_action.h"
#include "platform/system_launcher.h"
#include "support/coro_wait.h"
#include "support/journey.h"
#include "support/test_util.h"

#include <QAbstractButton>
#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextEdit>
#include <QtTest>

namespace {

QString fileMessageData(const QString &url, const QString &name, const QString &size)
{
    QJsonObject content { { "file", url }, { "name", name }, { "size", size } };
    if (name.endsWith(QLatin1String(".webm")))
        content.insert("time", 3);
    return QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
}

// The file's message as the composer hands it over once the upload has given its address.
const bool commandsAdded = [] {
    JourneyCommands::add("sendFileMessage", [](JourneyClient &client, const QJsonObject &args) {
        ChatPage *page = client.chatPage();
        if (!page)
            return QJsonValue(false);
        const QString type = args.value("type").toString("file");
        QVariantMap message { { "type", type },
            { "data",
                fileMessageData(args.value("url").toString(), args.value("name").toString(),
                    args.value("size").toString()) },
            { "action", "send" } };
        TestUtil::wait(ImMessageAction::send(message, page->chatInfo()));
        return QJsonValue(true);
    });
    return true;
}();

// The received file card named `name` in the open chat, in the view's viewport.
QPoint fileCardOf(ChatMessageView *view, const QString &name)
{
    ChatMessageModel *model = view->messageModel();
    for (int row = model->messageCount(); row >= 1; --row) {
        const QVariantMap m = model->messageAt(row);
        if (!m.value("data").toString().contains(name))
            continue;
        const QModelIndex index = model->index(row);
        view->scrollTo(index);
        return view->messageDelegate()
            ->layoutOf(index)
            .content.translated(view->visualRect(index).topLeft())
            .center();
    }
    return {};
}

// A desktop with no program for the file: opening fails, the folder can be shown.
struct NoProgramLauncher : SystemLauncher {
    QStringList opened, revealed;
    bool openUrl(const QUrl &) override { return false; }
    bool openFile(const QString &path) override
    {
        opened << path;
        return false;
    }
    bool revealFile(const QString &path) override
    {
        revealed << path;
        return true;
    }
};

QLabel *shownLabel(const QString &text)
{
    for (QLabel *l : Journey::shown<QLabel>())
        if (l->text().contains(text))
            return l;
    return nullptr;
}

QPushButton *shownButton(const QString &text)
{
    for (QPushButton *b : Journey::shown<QPushButton>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestReceivedFile : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<JourneyPeer> bob;
    NoProgramLauncher launcher;

    QString serve(const QString &name, const QByteArray &bytes)
    {
        ServiceFile file;
        file.name = name;
        file.contentType = "application/octet-stream";
        file.data = bytes;
        file.owner = svc->user("bob")->id;
        const ServiceFile &stored = svc->service().store().addFile(std::move(file));
        return svc->service().baseUrl().toString() + ServiceStore::filePath(stored);
    }

    ChatMessageView *aliceView()
    {
        ChatPage *page = JourneyClient::instance().chatPage();
        return page && page->messageList() ? page->messageList()->view() : nullptr;
    }

    bool bobSends(const QString &url, const QString &name, const QString &type = "file")
    {
        return bob
            ->call("sendFileMessage",
                { { "url", url }, { "name", name }, { "size", "12B" }, { "type", type } })
            .toBool();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(commandsAdded);
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        bob = std::make_unique<JourneyPeer>("bob");
        QVERIFY2(bob->start(), qPrintable(bob->lastError()));
        QVERIFY2(bob->signIn("bob", "bob123"), qPrintable(bob->lastError()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
        QVERIFY(JourneyClient::instance().openChat("Bob"));
        QVERIFY2(bob->openChat("Alice"), qPrintable(bob->lastError()));
        SystemLauncher::install(&launcher);
    }

    void cleanupTestCase()
    {
        SystemLauncher::install(nullptr);
        bob.reset();
    }

    // No program opens the file: Alice is told so, with its place, and offered its folder.
    void aFileNothingOpensOffersItsFolder()
    {
        const QString name = QStringLiteral("route.gpxz");
        QVERIFY2(bobSends(serve(name, "<gpx>12b</gpx>"), name), qPrintable(bob->lastError()));
        QPoint card;
        QTRY_VERIFY_WITH_TIMEOUT(!(card = fileCardOf(aliceView(), name)).isNull(), 20000);
        Journey::tapAt(aliceView()->viewport(), card);
        QPushButton *folder = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((folder = shownButton(lg("Open the folder..."))), 20000);
        QVERIFY(shownLabel(lg("Fail to open file")));
        QVERIFY(!JourneyClient::instance().grab("journey_received_file_no_program").isEmpty());
        // The dialog names the folder of the downloaded copy, so it can be found by hand too.
        // The dialog's message is selectable text.
        QTextEdit *where = nullptr;
        for (QTextEdit *t : Journey::shown<QTextEdit>())
            if (t->toPlainText().contains(QStringLiteral("Downloads")))
                where = t;
        QVERIFY(where);
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(where->toPlainText(), QFileInfo(launcher.opened.first()).absolutePath());
        Journey::tap(folder);
        QTRY_VERIFY(!shownButton(lg("Open the folder...")));
        QCOMPARE(launcher.revealed, launcher.opened);
    }

    // The menu of the file Alice has now: every entry but the file's name shows its picture,
    // "Save" and "Open the folder..." too.
    void theFileMenuShowsEachEntrysPicture()
    {
        const QString name = QStringLiteral("route.gpxz");
        const QPoint card = fileCardOf(aliceView(), name);
        QVERIFY(!card.isNull());
        QWidget *vp = aliceView()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, card, vp->mapToGlobal(card));
        QApplication::sendEvent(vp, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = Journey::shownOne<QMenu>()));
        QStringList titles;
        for (QAction *a : menu->actions()) {
            if (a->isSeparator())
                continue;
            titles << a->text();
            if (a->text() != name)
                QVERIFY2(!a->icon().isNull(), qPrintable(a->text()));
        }
        QVERIFY2(titles.contains(lg("Save")), qPrintable(titles.join(", ")));
        menu->close();
    }

    // A picture Bob sends is shown from the client's copy: its menu offers that copy's folder,
    // and the folder shown holds the picture.
    void aShownPictureOffersItsFolder()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(QColor(30, 140, 90));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(picture.save(&buffer, "PNG"));
        const QString name = QStringLiteral("ridge.png");
        const QString url = serve(name, png);
        QVERIFY2(bobSends(url, name, "image"), qPrintable(bob->lastError()));
        QPoint at;
        QTRY_VERIFY_WITH_TIMEOUT(!(at = fileCardOf(aliceView(), name)).isNull(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            MediaImageLoader::instance().state(url), MediaImageLoader::State::loaded, 20000);
        at = fileCardOf(aliceView(), name);
        QWidget *vp = aliceView()->viewport();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, vp->mapToGlobal(at));
        QApplication::sendEvent(vp, &event);
        QMenu *menu = nullptr;
        QTRY_VERIFY((menu = Journey::shownOne<QMenu>()));
        QAction *folder = nullptr;
        for (QAction *a : menu->actions())
            if (a->text() == lg("Open the folder..."))
                folder = a;
        QVERIFY2(folder, "the picture's menu offers no folder");
        launcher.revealed.clear();
        folder->trigger();
        menu->close();
        QTRY_COMPARE(launcher.revealed.size(), 1);
        QVERIFY(QImage(launcher.revealed.first()).size() == picture.size());
    }

    // A file the service no longer has: the download fails and Alice is told so.
    void aFailedDownloadSaysSo()
    {
        const QString name = QStringLiteral("gone.pdf");
        QString url = serve(name, "%PDF-1.4");
        url.replace(QStringLiteral("/files/"), QStringLiteral("/files/missing-"));
        QVERIFY2(bobSends(url, name), qPrintable(bob->lastError()));
        QPoint card;
        QTRY_VERIFY_WITH_TIMEOUT(!(card = fileCardOf(aliceView(), name)).isNull(), 20000);
        Journey::tapAt(aliceView()->viewport(), card);
        QTRY_VERIFY_WITH_TIMEOUT(shownLabel(lg("Download file failed")), 20000);
        QVERIFY(!JourneyClient::instance().grab("journey_received_file_failed").isEmpty());
    }

    // A video with sound, on this machine without a sound device: it plays on, silently, and
    // its control bar and close button stand over the picture; the close button closes it.
    void aVideoPlaysSilentlyWithItsControls()
    {
        const QString clip = TestUtil::scratchDir("journey_video") + "/hike.webm";
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")),
            { "-q", "videotestsrc", "num-buffers=75", "pattern=smpte", "!",
                "video/x-raw,width=320,height=240,framerate=25/1", "!", "vp8enc", "!", "queue", "!",
                "webmmux", "name=m", "!", "filesink", "location=" + clip, "audiotestsrc",
                "num-buffers=150", "!", "audio/x-raw,rate=48000,channels=1", "!", "audioconvert",
                "!", "opusenc", "!", "queue", "!", "m." });
        QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0, "gst-launch-1.0 made no clip");
        QFile f(clip);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString name = QStringLiteral("hike.webm");
        const QString url = serve(name, f.readAll());
        QVERIFY2(bobSends(url, name, "video"), qPrintable(bob->lastError()));
        QPoint video;
        QTRY_VERIFY_WITH_TIMEOUT(!(video = fileCardOf(aliceView(), name)).isNull(), 20000);
        // Alice taps once the bubble shows its picture, made from the fetched copy.
        QTRY_VERIFY_WITH_TIMEOUT(
            VideoThumbnailer::instance().state(url) == VideoThumbnailer::State::done, 30000);
        QVERIFY(!VideoThumbnailer::localCopyOf(url).isEmpty());
        video = fileCardOf(aliceView(), name);
        ChatVideoPlayer::hideControlsAfterMs = 60000;
        Journey::tapAt(aliceView()->viewport(), video);
        ChatVideoPlayer *player = nullptr;
        QVERIFY(Journey::waitFor([&] { return (player = Journey::shownOne<ChatVideoPlayer>()); }));
        QVERIFY(
            Journey::waitFor([&] { return player->isPlaying() && player->progress() > 0; }, 30000));
        QVERIFY(Journey::isShown(player->closeButton()));
        QVERIFY(Journey::isShown(player->playButton()));
        for (QWidget *w : player->findChildren<QWidget *>())
            QVERIFY2(!w->testAttribute(Qt::WA_NativeWindow), w->metaObject()->className());
        QVERIFY(!JourneyClient::instance().grab("journey_received_video_playing").isEmpty());
        Journey::tap(player->closeButton());
        QVERIFY(Journey::waitFor([] { return !Journey::shownOne<ChatVideoPlayer>(); }));
    }
};

JOURNEY_MAIN(TestReceivedFile)
#include "tst_chat_received_file.moc"
