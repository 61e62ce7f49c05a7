// The naming rules of file handling: picker filters, the extension of a download, the name the
// save dialog proposes, the cache copy of sent bytes, and the atomic copy of a save.
#include "chat/files/file_action.h"
#include "chat/files/file_send_action.h"
#include "messaging/client_folders.h"
#include "support/test_util.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>

// Feeds literal inputs to the static helpers of FileAction and FileSendAction and compares the
// exact strings, or the files on disk, that come back. The table-driven tests pair a _data slot
// with a slot of the same name, which runs once per row. The clock and the cache folder are handed
// in, so results do not depend on the day or the machine. The cache test changes shared folder
// settings and clears them at its end; the copy test works on real files in a scratch folder.
class TestFileRules : public QObject {
    Q_OBJECT
private slots:
    void filters_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        QTest::newRow("any") << QVariant("any") << QStringList() << "All Files (*)";
        // A type that is not text falls back to all files, while the unknown text "docs" raises in
        // unknownPickerTypeRaises.
        QTest::newRow("not a text") << QVariant(3) << QStringList() << "All Files (*)";
        // The caller's "tiff" must not show up: for a named kind the built-in list wins, and
        // extensions count for "custom".
        QTest::newRow("image") << QVariant("image") << QStringList { "tiff" }
                               << "Images (*.bmp *.gif *.jpeg *.jpg *.png)";
        QTest::newRow("audio") << QVariant("audio") << QStringList()
                               << "Audios (*.aac *.midi *.mp3 *.ogg *.wav)";
        // One dot goes from each entry, wherever it stands: ".pdf" becomes "pdf", but "tar.gz"
        // becomes "targz".
        QTest::newRow("custom, first dot removed")
            << QVariant("custom") << QStringList { ".pdf", "tar.gz" } << "Files (*.pdf *.targz)";
    }

    void filters()
    {
        QFETCH(QVariant, type);
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        QCOMPARE(FileAction::filterFor(type, extensions), filter);
    }

    void unknownPickerTypeRaises()
    {
        QVERIFY_THROWS_EXCEPTION(std::exception, FileAction::filterFor(QVariant("docs"), {}));
    }

    void downloadExtension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        QTest::newRow("last dot") << "https://h/files/report.final.pdf"
                                  << "pdf";
        // The last dot of the whole address counts, even in the host: the text after it is
        // "example/files/abc", cut at the slash.
        QTest::newRow("dot before a slash") << "https://h.example/files/abc"
                                            << "example";
        QTest::newRow("query") << "https://h/a.png?x=1"
                               << "png";
        QTest::newRow("fragment") << "https://h/a.mp4#t=3"
                                  << "mp4";
        QTest::newRow("backslash") << "https://h/a.b\\x"
                                   << "b";
        QTest::newRow("no dot") << "nodot"
                                << "";
    }

    void downloadExtension()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(FileAction::downloadExtension(url), ext);
    }

    void proposedName_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("given name") << "/c/x.pdf"
                                    << "Report.pdf"
                                    << "Report.pdf";
        QTest::newRow("name with folders") << "/c/x.pdf"
                                           << "../../.bashrc"
                                           << ".bashrc";
        QTest::newRow("windows folders") << "/c/x.pdf"
                                         << "C:\\Users\\a\\evil.exe"
                                         << "evil.exe";
        // Without a name the result is "Save", the time as year to second, and the extension of
        // the path.
        QTest::newRow("no name") << "/c/x.pdf"
                                 << ""
                                 << "Save20261220134001.pdf";
    }

    void proposedName()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QFETCH(QString, proposed);
        const QDateTime now(QDate(2026, 12, 20), QTime(13, 40, 1));
        QCOMPARE(FileAction::proposedName(path, name, now), proposed);
    }

    void cacheCopyOfBytes()
    {
        ClientFolders::useFolders({ "/cache" });
        QCOMPARE(
            FileSendAction::cacheCopyPath({}, 1700000000123), "/cache/cache_1700000000123.png");
        // A source path keeps its own file name, so the time argument 1 leaves no trace in the
        // result.
        QCOMPARE(FileSendAction::cacheCopyPath("/a/b/shot.png", 1), "/cache/cache_shot.png");
        ClientFolders::useFolders({});
    }

    void atomicCopyRefusesTheSourceItself()
    {
        const QString dir = TestUtil::scratchDir("file_rules");
        QFile src(dir + "/a.bin");
        QVERIFY(src.open(QIODevice::WriteOnly));
        src.write(QByteArray(3 << 20, 'a')); // more than one chunk
        src.close();
        QVERIFY(!FileAction::copyAtomically(src.fileName(), src.fileName()));
        // The same file spelled another way: comparing the two path strings alone would miss it.
        QVERIFY(!FileAction::copyAtomically(src.fileName(), dir + "/./a.bin"));
        // A copy onto itself could empty the source first, so its full 3,145,728 bytes are checked
        // after both refusals.
        QCOMPARE(QFileInfo(src.fileName()).size(), qint64(3 << 20));
        QVERIFY(FileAction::copyAtomically(src.fileName(), dir + "/b.bin"));
        QCOMPARE(QFileInfo(dir + "/b.bin").size(), qint64(3 << 20));
        // A target that cannot be written leaves nothing behind.
        QVERIFY(!FileAction::copyAtomically(src.fileName(), dir + "/missing/dir/c.bin"));
        // With the source missing, the copy must fail without creating an empty target.
        QVERIFY(!FileAction::copyAtomically(dir + "/gone.bin", dir + "/d.bin"));
        QVERIFY(!QFile::exists(dir + "/d.bin"));
    }
};

// The class is declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestFileRules)
#include "tst_file_rules.moc"
