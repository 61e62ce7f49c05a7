/*
 * Checks how files are sized, sorted into kinds and judged launchable, how opening a file picks
 * the image viewer, a system program or the file's folder, whether a web file exists, and where a
 * cached image lies on disk. Two recording fakes replace the system launcher and the user
 * interface; the code under test reaches them through SystemLauncher and UI, and the tests compare
 * what was recorded. The fakes are installed once for the whole run and their records are cleared
 * before each test. Asynchronous calls go through TestUtil::wait, so the records are complete when
 * they are read.
 */
#include "foundation/file_kinds.h"
#include "foundation/file_opener.h"
#include "foundation/global.h"
#include "foundation/image_cache.h"
#include "foundation/image_preview_view.h"
#include "foundation/ui.h"
#include "foundation/web_address.h"
#include "platform/system_launcher.h"
#include "support/coro_wait.h"
#include "support/test_util.h"

#include <QNetworkDiskCache>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <QCoro/QCoroTask>

namespace {

// Records what would have been launched and starts nothing. The flags let a test choose the
// answer: a refusal through openResult or revealResult, or an exception through throwOnOpen.
struct RecordingLauncher : SystemLauncher {
    QStringList opened, revealed;
    QList<QUrl> urls;
    bool openResult = true;
    bool revealResult = true;
    bool throwOnOpen = false;
    bool openUrl(const QUrl &url) override
    {
        urls << url;
        return true;
    }
    bool openFile(const QString &path) override
    {
        // Thrown before the path is recorded, so a failed open leaves opened empty.
        if (throwOnOpen)
            throw std::runtime_error("no handler");
        opened << path;
        return openResult;
    }
    bool revealFile(const QString &path) override
    {
        revealed << path;
        return revealResult;
    }
};

// Writes calls into events in the order they arrive, as short texts such as "toast:File not
// found", so one list comparison checks both content and order.
struct RecordingUi : UiBackend {
    QStringList events;
    QString popupClass;
    std::function<void()> confirmed;
    void confirm(const QString &message, std::function<void()> onConfirm,
        const ConfirmOptions &options) override
    {
        // The three-argument arg() fills all places in one pass, so a percent sign in a path is
        // not taken for a place marker.
        events
            << QStringLiteral("confirm:%1|%2|%3").arg(options.title, message, options.confirmText);
        // Kept instead of run, so that a test can look at the dialog first and press its button
        // later.
        confirmed = std::move(onConfirm);
    }
    void closeDialog() override { }
    QCoro::Task<> showActionSheet(QList<ActionSheetItem>, QString) override { co_return; }
    QCoro::Task<QVariant> fullScreenPopup(QWidget *view, bool) override
    {
        // The class name has to be read before the view is deleted below.
        popupClass = QString::fromLatin1(view->metaObject()->className());
        events << QStringLiteral("popup");
        // The fake shows nothing and nobody else frees the view, so it is deleted here.
        delete view;
        co_return QVariant();
    }
    QCoro::Task<> widgetPopup(QWidget *view, bool) override
    {
        delete view;
        co_return;
    }
    void closePopup(QWidget *, const QVariant &) override { }
    void toast(const QString &text) override { events << QStringLiteral("toast:") + text; }
    void showLoading(const QString &status) override
    {
        events << QStringLiteral("loading:") + status;
    }
    void hideLoading() override { events << QStringLiteral("hide"); }
};

// Creates the file or replaces its content, and returns the path for use inside a call. The QFile
// closes when the function ends, so the bytes are on disk before the caller goes on.
QString touch(const QString &path, const QByteArray &content = "x")
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path;
}

} // namespace

// The fakes are members because SystemLauncher and UI are given their addresses, which must stay
// valid from initTestCase to cleanupTestCase.
class TestFileHelpers : public QObject {
    Q_OBJECT
    RecordingLauncher launcher;
    RecordingUi ui;
    QString dir;

private slots:
    void initTestCase()
    {
        dir = TestUtil::scratchDir(QStringLiteral("file_helpers"));
        SystemLauncher::install(&launcher);
        UI::install(&ui);
    }
    void cleanupTestCase()
    {
        SystemLauncher::install(nullptr);
        UI::install(nullptr);
    }
    // Qt Test calls this before each test function and again before each data row.
    void init()
    {
        // Assigning a new value clears the lists and sets the flags back to their defaults, while
        // the address that was installed stays the same.
        launcher = RecordingLauncher();
        ui.events.clear();
        ui.popupClass.clear();
    }

    // Units step by 1024, whole bytes have no decimals and larger units have two: 1536 / 1024 =
    // 1.5 gives 1.50KB.
    void sizeNames_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << qint64(0) << "0B";
        QTest::newRow("negative") << qint64(-5) << "-5B";
        QTest::newRow("1023") << qint64(1023) << "1023B";
        QTest::newRow("1024") << qint64(1024) << "1.00KB";
        QTest::newRow("1536") << qint64(1536) << "1.50KB";
        // The unit is chosen before rounding: 1048575 is below 1048576, so it stays in KB, and
        // 1023.999 rounds to 1024.00.
        QTest::newRow("just under 1 MB") << qint64(1048575) << "1024.00KB";
        QTest::newRow("1 MB") << qint64(1048576) << "1.00MB";
        QTest::newRow("1 GB") << qint64(1073741824) << "1.00GB";
        // GB is the largest unit, and a value of 1024 GB falls back to plain bytes instead of
        // showing 1024.00GB.
        QTest::newRow("1 TB") << qint64(1099511627776) << "1099511627776B";
    }
    void sizeNames()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, expected);
        QCOMPARE(FileKinds::sizeName(bytes), expected);
    }

    // The kind follows from the last extension, whatever its case; a name without a known
    // extension is "unknown".
    void fileKinds_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("kind");
        QTest::newRow("photo JPG") << "/a/IMG_1.JPG"
                                   << "image";
        QTest::newRow("png") << "b.png"
                             << "image";
        QTest::newRow("video") << "clip.mp4"
                               << "video";
        QTest::newRow("audio") << "voice.mp3"
                               << "audio";
        QTest::newRow("doc") << "a.doc"
                             << "word";
        QTest::newRow("docx") << "a.docx"
                              << "word";
        // Only .gz is looked at here, and it counts as an archive like .7z.
        QTest::newRow("tar.gz by last extension") << "src.tar.gz"
                                                  << "zip";
        QTest::newRow("7z") << "x.7z"
                            << "zip";
        QTest::newRow("xls") << "t.xls"
                             << "excel";
        QTest::newRow("xlsx") << "t.xlsx"
                              << "excel";
        QTest::newRow("pptx") << "s.pptx"
                              << "ppt";
        QTest::newRow("PDF in capitals") << "REPORT.PDF"
                                         << "pdf";
        QTest::newRow("plain text") << "notes.txt"
                                    << "unknown";
        QTest::newRow("no extension") << "README"
                                      << "unknown";
        // The dot must be searched for in the file name and not in the whole path, or "b/file"
        // would be taken for an extension.
        QTest::newRow("dot in folder only") << "/a.b/file"
                                            << "unknown";
    }
    void fileKinds()
    {
        QFETCH(QString, path);
        QFETCH(QString, kind);
        QCOMPARE(FileKinds::typeName(path), kind);
    }

    void smallHelpers()
    {
        QVERIFY(WebAddress::isWeb("HTTPS://x.org"));
        QVERIFY(WebAddress::isWeb("http://x"));
        QVERIFY(!WebAddress::isWeb("ftp://x"));
        // A scheme is required; a bare host name does not count as a web address.
        QVERIFY(!WebAddress::isWeb("www.x.org"));
        QCOMPARE(Global::capitalizeFirst(""), QString());
        QCOMPARE(Global::capitalizeFirst("windows 10"), QStringLiteral("Windows 10"));
        QCOMPARE(FileKinds::size(touch(dir + "/five", "12345")), qint64(5));
        // A missing file and a folder both have size 0, so a caller cannot tell them from an empty
        // file by size.
        QCOMPARE(FileKinds::size(dir + "/missing"), qint64(0));
        QCOMPARE(FileKinds::size(dir), qint64(0));
    }

    // Launchable files are told by extension, in any case, or by their first bytes. The files "go"
    // and "tool" have no extension, so only their content can decide.
    void launchables_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("launchable");
        QTest::newRow("exe") << "setup.exe" << QByteArray("MZ") << true;
        QTest::newRow("bat") << "run.BAT" << QByteArray("echo") << true;
        QTest::newRow("shell script") << "go.sh" << QByteArray("#!/bin/sh\n") << true;
        QTest::newRow("script without extension")
            << "go" << QByteArray("#!/bin/sh\necho hi\n") << true;
        QTest::newRow("desktop launcher")
            << "app.desktop" << QByteArray("[Desktop Entry]\n") << true;
        // The literal is split after \x7f because a hex escape takes in all hex digits that
        // follow, and the E of ELF is one. The length is 1 + 3 + 3 = 7 bytes.
        QTest::newRow("ELF without extension") << "tool"
                                               << QByteArray("\x7f"
                                                             "ELF\x02\x01\x01",
                                                      7)
                                               << true;
        QTest::newRow("pdf") << "doc.pdf" << QByteArray("%PDF-1.4") << false;
        QTest::newRow("text") << "notes.txt" << QByteArray("hello") << false;
    }
    void launchables()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(bool, launchable);
        QCOMPARE(FileKinds::isLaunchable(touch(dir + "/" + name, content)), launchable);
    }

    // A launchable file is never handed to openFile; the user is shown where it lies instead.
    void previewRevealsLaunchables()
    {
        const QString path = touch(dir + "/install.sh", "#!/bin/sh\n");
        TestUtil::wait(FileOpener::open(path));
        QVERIFY(launcher.opened.isEmpty());
        QCOMPARE(launcher.revealed, QStringList { path });
    }

    void previewOpensOtherFiles()
    {
        const QString path = touch(dir + "/doc.pdf", "%PDF-1.4");
        TestUtil::wait(FileOpener::open(path));
        QCOMPARE(launcher.opened, QStringList { path });
        QVERIFY(launcher.revealed.isEmpty());
        // The loading sign is taken away again, and a successful open leaves no further message.
        QCOMPARE(ui.events, (QStringList { "loading:Opening file", "hide" }));
    }

    // Nothing opens the file (no program for it, no launcher at all): the user is told, with
    // the file's place, and offered its folder; a folder that cannot be shown is said too.
    void previewOffersTheFolderWhenNothingOpens()
    {
        // The launcher now answers that no program took the file, which is a different case from
        // an exception.
        launcher.openResult = false;
        const QString path = touch(dir + "/data.xyz123", "?");
        TestUtil::wait(FileOpener::open(path));
        // The folder is not shown on its own accord: it waits for the user to confirm the dialog.
        QVERIFY(launcher.revealed.isEmpty());
        QCOMPARE(ui.events,
            (QStringList { "loading:Opening file", "hide",
                "confirm:Fail to open file|"
                    + QDir::toNativeSeparators(QFileInfo(path).absolutePath())
                    + "|Open the folder..." }));
        QVERIFY(ui.confirmed);
        // Presses the dialog's button; the callback must still know the path, although the open
        // call has long finished.
        ui.confirmed();
        QCOMPARE(launcher.revealed, QStringList { path });

        ui.events.clear();
        launcher.revealResult = false;
        FileOpener::showInFolder(path);
        QCOMPARE(ui.events, QStringList { "toast:Fail to open file" });

        ui.events.clear();
        // The first part of this test set the callback and running it does not clear it, so it is
        // emptied here to prove that a missing file brings up no dialog.
        ui.confirmed = nullptr;
        // A missing file has no place worth showing, so a toast replaces the folder dialog.
        TestUtil::wait(FileOpener::open(dir + "/never-there.xyz123"));
        QCOMPARE(
            ui.events, (QStringList { "loading:Opening file", "hide", "toast:File not found" }));
        QVERIFY(!ui.confirmed);
    }

    // An exception from the launcher must not escape from open(). The loading sign is still
    // hidden, and the user gets a toast without the offer of a folder.
    void previewFailureShowsToast()
    {
        launcher.throwOnOpen = true;
        TestUtil::wait(FileOpener::open(touch(dir + "/doc2.pdf", "%PDF")));
        QCOMPARE(
            ui.events, (QStringList { "loading:Opening file", "hide", "toast:Fail to open file" }));
        QVERIFY(launcher.revealed.isEmpty());
    }

    // Images go to the program's own viewer in a popup, and the system launcher is left out of it.
    void previewShowsImagesInTheViewer()
    {
        // A real picture is written, so the viewer has a file it can decode.
        QImage img(4, 4, QImage::Format_RGB32);
        img.fill(Qt::red);
        const QString path = dir + "/p.png";
        QVERIFY(img.save(path));
        TestUtil::wait(FileOpener::open(path));
        QCOMPARE(ui.popupClass, QStringLiteral("ImagePreviewView"));
        QVERIFY(launcher.opened.isEmpty());
    }

    // Only status 200 means that the file is there; even another success code such as 204 counts
    // as absent.
    void networkFileExistsOnlyOn200_data()
    {
        QTest::addColumn<QByteArray>("statusLine");
        QTest::addColumn<bool>("exists");
        QTest::newRow("200") << QByteArray("HTTP/1.1 200 OK") << true;
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content") << false;
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found") << false;
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Internal Server Error") << false;
    }
    void networkFileExistsOnlyOn200()
    {
        QFETCH(QByteArray, statusLine);
        QFETCH(bool, exists);
        QTcpServer server;
        // No port is given, so the system picks a free one and serverPort() tells which.
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QByteArray request;
        connect(&server, &QTcpServer::newConnection, &server, [&] {
            QTcpSocket *s = server.nextPendingConnection();
            // The socket is captured by value because the outer variable is gone when data
            // arrives. It is also the context object, so the connection ends with the socket.
            connect(s, &QTcpSocket::readyRead, s, [&, s] {
                request += s->readAll();
                // A request may arrive in several pieces; the answer waits for the blank line that
                // ends the headers.
                if (!request.contains("\r\n\r\n"))
                    return;
                s->write(statusLine + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                s->disconnectFromHost();
            });
        });
        const QString url
            = QStringLiteral("http://127.0.0.1:%1/files/a.png").arg(server.serverPort());
        // The server lives on this thread, so it can answer only while the wait processes events.
        QCOMPARE(TestUtil::wait(WebAddress::fileExists(url)), exists);
        // HEAD asks for the status without fetching the file.
        QVERIFY(request.startsWith("HEAD /files/a.png "));
        QVERIFY(!request.toLower().contains("authorization")); // a plain client, no REST headers
    }

    void networkFileFailureIsFalse()
    {
        QTcpServer server; // bound, then closed: nothing listens on the port
        QVERIFY(server.listen(QHostAddress::LocalHost));
        const quint16 port = server.serverPort();
        server.close();
        // A refused connection and a text that is no URL both give false instead of an exception.
        QVERIFY(!TestUtil::wait(
            WebAddress::fileExists(QStringLiteral("http://127.0.0.1:%1/x").arg(port))));
        QVERIFY(!TestUtil::wait(WebAddress::fileExists(QStringLiteral("not a url"))));
    }

    // A cached image is found by its full URL, and the path returned leads to a file with just the
    // image bytes.
    void imageCacheCopyIsFound()
    {
        QNetworkDiskCache cache;
        cache.setCacheDirectory(TestUtil::scratchDir(QStringLiteral("image_cache")));
        const QUrl url(QStringLiteral("https://img.example/a/b.png?s=1"));
        QNetworkCacheMetaData meta;
        meta.setUrl(url);
        meta.setSaveToDisk(true);
        // prepare() hands out a device that the cache owns. The body is written to it, and
        // insert() then stores the entry under the URL from the metadata.
        QIODevice *dev = cache.prepare(meta);
        QVERIFY(dev);
        dev->write("PNGDATA");
        cache.insert(dev);

        ImageCache::set(&cache);
        QCOMPARE(ImageCache::findPath(QStringLiteral("https://img.example/other.png")), QString());
        const QString path = ImageCache::findPath(url.toString());
        // The extension comes from the URL's path, so the query ?s=1 does not end up in it.
        QVERIFY(path.endsWith(QStringLiteral(".png")));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNGDATA"));
        // The cache is a local object and ImageCache holds its address, so it must be taken out
        // before this function returns. Without a cache the lookup gives an empty string.
        ImageCache::set(nullptr);
        QCOMPARE(ImageCache::findPath(url.toString()), QString());
    }
};

// The viewer is a widget, so a full QApplication is needed.
QTEST_MAIN(TestFileHelpers)
#include "tst_file_helpers.moc"
