// Files dragged over the composer area: the veil, and the paths handed on in order.
#include "shell/components/drop_input.h"
#include "shell/components/quil_font.h"
#include "support/test_util.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

namespace {
// Sends hand-made drag events to a DropInput and checks its veil, its signal and its file
// callback. files() builds the payload and leaves ownership with the caller; the events hold only
// a pointer to it, so it has to outlive the calls that send them. enter(), leave() and drop()
// deliver synchronously to the given widget, which is either the area itself or the editor's
// viewport inside it. Each drop here follows an enter, as in a platform drag.
QMimeData *files(const QStringList &paths)
{
    auto *mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    return mime;
}

void enter(QWidget *target, QMimeData *mime)
{
    QDragEnterEvent e(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}
void leave(QWidget *target)
{
    QDragLeaveEvent e;
    QApplication::sendEvent(target, &e);
}
void drop(QWidget *target, QMimeData *mime)
{
    QDropEvent e(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &e);
}
} // namespace

class TstGuiDropInput : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QuilFont::installAppFont(); }
    void hoverAndLeave();
    void dropHandsFilesInOrder();
    void emptyDrop();
    void editorInsideDoesNotTakeFiles();
};

void TstGuiDropInput::hoverAndLeave()
{
    auto *composer = new QPlainTextEdit;
    composer->setPlaceholderText(QStringLiteral("Type a message"));
    DropInput input(composer, { { "uuid", "_7" }, { "title", "Ann" } });
    QSignalSpy spy(&input, &DropInput::filesDropped);
    input.resize(360, 140);
    input.show();
    QVERIFY(QTest::qWaitForWindowExposed(&input));
    std::unique_ptr<QMimeData> mime(files({ "/tmp/a.png" }));
    enter(&input, mime.get());
    QVERIFY(input.isHovering());
    // isVisible() also needs the parents to be shown, hence the wait for exposure above.
    QVERIFY(input.veil()->isVisible());
    TestUtil::grab(&input, "drop_input_veil");
    TestUtil::grabHiDpi(&input, "drop_input_veil");
    leave(&input);
    // Polled because the hover may end a moment after the leave, which leaves time for an enter on
    // a neighbouring widget to keep it.
    QTRY_VERIFY(!input.isHovering());
    QVERIFY(!input.veil()->isVisible());
    QCOMPARE(spy.size(), 0);
}

void TstGuiDropInput::dropHandsFilesInOrder()
{
    DropInput input(new QPlainTextEdit, { { "uuid", "_7" } });
    QList<QStringList> handed;
    QVariantMap chatSeen;
    input.setOnFiles([&](const QStringList &f, const QVariantMap &chat) {
        handed << f;
        chatSeen = chat;
    });
    input.show();
    // b.txt stands before a.png so that a sorted list would fail the comparison below. The whole
    // drop arrives in one callback, not one per path.
    std::unique_ptr<QMimeData> mime(files({ "/tmp/b.txt", "/tmp/a.png", "/tmp/folder" }));
    enter(&input, mime.get());
    drop(&input, mime.get());
    QVERIFY(!input.isHovering());
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed[0], (QStringList { "/tmp/b.txt", "/tmp/a.png", "/tmp/folder" }));
    QCOMPARE(chatSeen.value("uuid").toString(), QStringLiteral("_7"));
}

void TstGuiDropInput::emptyDrop()
{
    DropInput input(new QPlainTextEdit, {});
    QSignalSpy spy(&input, &DropInput::filesDropped);
    input.show();
    std::unique_ptr<QMimeData> some(files({ "/tmp/a.png" }));
    // The hover has to be on before the drop, so the enter carries a file. The drop then brings a
    // payload without URLs: it must still end the hover, but hand nothing on.
    enter(&input, some.get());
    QVERIFY(input.isHovering());
    QMimeData none;
    drop(&input, &none);
    QVERIFY(!input.isHovering());
    QCOMPARE(spy.size(), 0);
}

void TstGuiDropInput::editorInsideDoesNotTakeFiles()
{
    auto *composer = new QPlainTextEdit;
    DropInput input(composer, {});
    QSignalSpy spy(&input, &DropInput::filesDropped);
    input.resize(300, 120);
    input.show();
    std::unique_ptr<QMimeData> mime(files({ "/tmp/c.pdf" }));
    // The editor's own viewport is where the platform delivers the drag.
    enter(composer->viewport(), mime.get());
    QVERIFY(input.isHovering());
    // Moving on to another widget of the area: a leave then an enter, in one turn: no flicker.
    leave(composer->viewport());
    enter(composer->viewport(), mime.get());
    // Gives a delayed effect of the leave time to run. Checked at once, the hover would look
    // intact even if it were about to be cleared.
    QTest::qWait(10);
    QVERIFY(input.isHovering());
    drop(composer->viewport(), mime.get());
    QCOMPARE(spy.size(), 1);
    QVERIFY(composer->toPlainText().isEmpty()); // no file URL typed into the message
}

QTEST_MAIN(TstGuiDropInput)
#include "tst_gui_drop_input.moc"
