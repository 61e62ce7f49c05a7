// The QR painter, the code view and the card as pictures a reader scans back, and "Save
// Picture": the permission, the PNG at pixel ratio 6, the gallery saver's answer and the toasts.
#include "foundation/permission_action.h"
#include "platform/image_gallery_saver.h"
#include "shell/components/qr_card.h"
#include "shell/components/qr_code_view.h"
#include "shell/components/qr_picture_saver.h"
#include "shell/components/quil_avatar.h"
#include "support/coro_wait.h"
#include "support/qr_reader.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QtTest>

namespace {

// Plain ASCII cut to exactly n characters, so n is also the length in UTF-8 bytes, which the
// capacity checks below rely on. For n = 8 the result is "word0 wo".
QString repeated(int n)
{
    QString s;
    for (int i = 0; s.size() < n; ++i)
        s += QStringLiteral("word%1 ").arg(i);
    return s.left(n);
}

QStringList pngsIn(const QString &dir)
{
    return QDir(dir).entryList({ QStringLiteral("*.png") }, QDir::Files, QDir::Name);
}

} // namespace

// One recording UI serves the whole class, while init() clears its records, points the gallery
// saver at a folder and resets the permission service before each data row. A test may therefore
// replace service callbacks without putting them back.
class TestQrCard : public QObject {
    Q_OBJECT
    std::unique_ptr<RecordingUi> ui;
    // Named after the test function and not the data row, so the rows of one function use the same
    // folder name.
    QString gallery;

private slots:
    void initTestCase() { ui = std::make_unique<RecordingUi>(); }

    void init()
    {
        gallery = TestUtil::scratchDir(
            QStringLiteral("qr_gallery_%1").arg(QTest::currentTestFunction()));
        ImageGallerySaver::setDirectory(gallery);
        PermissionAction::resetService();
        ui->toasts.clear();
        ui->loadingShown.clear();
    }

    void cleanupTestCase()
    {
        ImageGallerySaver::setDirectory({});
        ui.reset();
    }

    // What the painter draws is what a reader reads back, at every length a version holds.
    void codeReadsBack_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withAvatar");
        QTest::newRow("card link") << "https://example.test/qr/u/42" << false;
        QTest::newRow("card link under an avatar") << "https://example.test/qr/u/42" << true;
        QTest::newRow("chinese") << QStringLiteral("你好，澄屿 ok") << false;
        QTest::newRow("one char") << "x" << false;
        // At the largest size a code holds 2953 bytes at level L but only 1273 at level H. So 1500
        // characters fit without an avatar, and the row with one has to stay at 900.
        QTest::newRow("long text") << repeated(1500) << false;
        QTest::newRow("long text under an avatar") << repeated(900) << true;
    }

    void codeReadsBack()
    {
        QFETCH(QString, text);
        QFETCH(bool, withAvatar);
        QrCodeView view(text);
        if (withAvatar)
            view.setCenterAvatar(
                QVariantMap { { "avatar", "assets/images/logo.png" }, { "name", "A" } });
        QVERIFY(view.hasCode());
        // The avatar covers modules in the middle, so the code under it needs the level with the
        // most error correction; without one the lowest level is enough and holds more text.
        QCOMPARE(view.painter().level(), withAvatar ? QrLevel::H : QrLevel::L);
        view.show();
        const QImage image = QrPictureSaver::render(&view, 3);
        QCOMPARE(QrReader::decode(image), std::optional<QString>(text));
    }

    void overlayIsSmallAndCentred()
    {
        QrCodeView view(QStringLiteral("abc"));
        view.setCenterAvatar(QVariantMap { { "name", "A" } });
        view.show();
        QuilAvatar *a = view.centerAvatar();
        QVERIFY(a);
        const QRect box = a->geometry();
        QVERIFY(box.width() <= view.width() * QrCodeView::kCenterShare);
        // The one pixel of slack is for integer centres: a 40 pixel box at x 80 ends at 119 and
        // reports its centre as 99, although the middle of a 200 pixel view is 100.
        QVERIFY(qAbs(box.center().x() - view.width() / 2) <= 1);
        QVERIFY(qAbs(box.center().y() - view.height() / 2) <= 1);
        view.setCenterAvatar(std::nullopt);
        QVERIFY(!view.centerAvatar());
        // Removing the avatar has to build the code anew, from level H back to L, and not just
        // hide the picture.
        QCOMPARE(view.painter().level(), QrLevel::L);
    }

    // No version holds it: no code, and the encoder's empty answer is never drawn.
    void tooLongDrawsNothing()
    {
        const QString text = repeated(3000);
        QrCodePainter painter(text);
        QVERIFY(painter.isEmpty());
        QrCodeView view(text);
        QVERIFY(!view.hasCode());
        view.show();
        QVERIFY(!QrReader::decode(QrPictureSaver::render(&view, 2)));
        // The biggest code at level L still holds 2953 bytes.
        QVERIFY(!QrCodePainter(repeated(2953)).isEmpty());
        // One byte past the limit. The pair of checks fixes the exact edge, which the 3000
        // characters above would miss.
        QVERIFY(QrCodePainter(repeated(2954)).isEmpty());
    }

    void cardShowsInfoCodeAndTexts()
    {
        auto *card = new QrCard(QStringLiteral("https://example.test/qr/g/7"));
        card->setInfo({ { "title", "Team" } }, QStringLiteral("Group chat:Team"));
        QCOMPARE(card->infoLabel()->text(), QStringLiteral("Group chat:Team"));
        QrCardFrame frame(card); // owns the card
        frame.show();
        QCOMPARE(QrReader::decode(QrPictureSaver::render(card, 2)),
            std::optional<QString>(QStringLiteral("https://example.test/qr/g/7")));
        QStringList texts;
        // Searches at every depth, and the checks ask only whether a text is present, so the
        // card's layout can change without breaking them.
        for (QLabel *l : card->findChildren<QLabel *>())
            texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Use Corvalin App")));
        QVERIFY(texts.contains(QStringLiteral("Scan the QR code pattern above to start chatting")));
        TestUtil::grab(&frame, QStringLiteral("qr_card_frame"));
    }

    // Each press asks first and saves a new picture; the PNG is 6 times the card's size.
    void twoSavesGiveTwoFiles()
    {
        QrCard card(QStringLiteral("https://example.test/qr/u/9"));
        card.show();
        int asked = 0;
        // The coroutine reads its capture through the stored lambda, which stays in the service
        // while the save runs. The counter is a local of this test; init() resets the service
        // before another test can call it.
        PermissionAction::service().status = [&asked]() -> QCoro::Task<PermissionStatus> {
            ++asked;
            co_return PermissionStatus::granted;
        };
        TestUtil::wait(QrPictureSaver::save(&card));
        // Runs after the first save has finished, on an unchanged card. Two files must remain, so
        // the second name may not collide with the first.
        TestUtil::wait(QrPictureSaver::save(&card));
        QCOMPARE(asked, 2);
        const QStringList files = pngsIn(gallery);
        QCOMPARE(files.size(), 2);
        QCOMPARE(ui->toasts, QStringList({ "Save succeeded", "Save succeeded" }));
        QCOMPARE(ui->loadingShown.size(), 2);
        QVERIFY(!ui->loadingVisible);
        for (const QString &f : files) {
            const QImage saved(QDir(gallery).filePath(f));
            QCOMPARE(saved.size(), card.size() * 6);
            QCOMPARE(
                QrReader::decode(saved), std::optional<QString>("https://example.test/qr/u/9"));
        }
    }

    void failedSaves_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<bool>("overlayShown");
        // The only row without a loading overlay: the permission is settled before the overlay
        // goes up, so a refusal leaves nothing to take down. The other rows fail later and must
        // take it down again.
        QTest::newRow("refused") << "refused"
                                 << "No album access permission" << false;
        QTest::newRow("card gone") << "gone"
                                   << "Save failed" << true;
        QTest::newRow("card hidden") << "hidden"
                                     << "Save failed" << true;
        QTest::newRow("text too long") << "too long"
                                       << "Save failed" << true;
        // The colon belongs to the expected start of the toast, because here the saver's own
        // message comes after it.
        QTest::newRow("saver refuses") << "saver"
                                       << "Save failed:" << true;
    }

    // Each kind breaks one step of the same save. Whatever the step, exactly one toast appears,
    // the overlay is gone at the end and no PNG is left in the gallery.
    void failedSaves()
    {
        QFETCH(QString, kind);
        QFETCH(QString, toast);
        QFETCH(bool, overlayShown);
        auto *card = new QrCard(kind == "too long" ? repeated(3000) : QStringLiteral("abc"));
        card->show();
        if (kind == "refused") {
            PermissionAction::service().status
                = []() -> QCoro::Task<PermissionStatus> { co_return PermissionStatus::denied; };
            // Both the check and the request answer denied, so asking again cannot turn the
            // refusal into a grant.
            PermissionAction::service().request
                = []() -> QCoro::Task<PermissionStatus> { co_return PermissionStatus::denied; };
        }
        if (kind == "hidden")
            card->hide();
        // Guarded before the card may be deleted: in the "gone" case save() receives a null
        // pointer and has to report a failure instead of drawing.
        QPointer<QWidget> part(card);
        if (kind == "gone")
            delete card;
        if (kind == "saver") {
            // A file where the folder should be: the saver cannot make it.
            QFile blocker(gallery + "/blocked");
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            blocker.close();
            ImageGallerySaver::setDirectory(gallery + "/blocked");
        }
        TestUtil::wait(QrPictureSaver::save(part));
        QCOMPARE(ui->toasts.size(), 1);
        QVERIFY2(ui->toasts.first().startsWith(toast), qPrintable(ui->toasts.first()));
        QCOMPARE(!ui->loadingShown.isEmpty(), overlayShown);
        QVERIFY(!ui->loadingVisible);
        QVERIFY(pngsIn(gallery).isEmpty());
        if (kind == "saver")
            QVERIFY(ui->toasts.first().size() > toast.size()); // the saver's message follows
        // For "gone" the guard is already null, and deleting null does nothing; in the other cases
        // this frees the card.
        delete part.data();
    }
};

QTEST_MAIN(TestQrCard)
#include "tst_gui_qr_card.moc"
