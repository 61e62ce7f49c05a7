// The notice item: the amount block, the parts a body without extras keeps, and the content
// folded at five lines.
#include "account/notify/notify_item.h"
#include "foundation/lg.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/text_limit_display.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QLabel>
#include <QtTest>

#include <memory>

class TestGuiNotifyItem : public QObject {
    Q_OBJECT

    std::unique_ptr<RecordingUi> ui;

    static QString labelText(QWidget *w, const char *name)
    {
        auto *l = w->findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<none>");
    }

    std::unique_ptr<NotifyItem> show(const QVariantMap &body)
    {
        auto item = std::make_unique<NotifyItem>(QVariantMap {
            { "title", "Refund" }, { "created_at", "2020-01-02 03:04:05" }, { "body", body } });
        item->resize(375, item->sizeHint().height());
        item->show();
        return item;
    }

private slots:
    void initTestCase() { ui = std::make_unique<RecordingUi>(); }

    void amounts_data()
    {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("kind"); // "" for no block
        QTest::addColumn<QString>("value");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("12.5") << QVariant(12.5) << "Income amount"
                              << "12.5" << QRgb(0xFF43A047);
        QTest::newRow("-8") << QVariant(-8) << "Pay amount"
                            << "8" << QRgb(0xFFE53935);
        QTest::newRow("0") << QVariant(0) << "Pay amount"
                           << "0" << QRgb(0xFFE53935);
        QTest::newRow("text number") << QVariant("3.10") << "Income amount"
                                     << "3.1" << QRgb(0xFF43A047);
        QTest::newRow("empty text") << QVariant("") << ""
                                    << "" << QRgb(0);
        QTest::newRow("absent") << QVariant() << ""
                                << "" << QRgb(0);
    }

    void amounts()
    {
        QFETCH(QVariant, amount);
        QFETCH(QString, kind);
        QFETCH(QString, value);
        QFETCH(QRgb, colour);
        QVariantMap body;
        if (amount.isValid())
            body.insert("amount", amount);
        auto item = show(body);
        QWidget *block = item->findChild<QWidget *>("noticeAmount");
        QCOMPARE(bool(block), !kind.isEmpty());
        if (!block)
            return;
        QCOMPARE(labelText(block, "amountKind"), lg(kind));
        auto *kindLabel = block->findChild<QLabel *>("amountKind");
        QCOMPARE(kindLabel->palette().color(QPalette::WindowText).rgba(), colour);
        QCOMPARE(labelText(block, "amountSign"), QStringLiteral("￥"));
        QCOMPARE(labelText(block, "amountValue"), value);
    }

    void aBodyWithOnlyALink()
    {
        auto item = show({ { "link", "alert:Opened" } });
        QVERIFY(!item->findChild<QLabel *>("noticeTime")->text().isEmpty());
        QCOMPARE(labelText(item.get(), "noticeTitle"), QStringLiteral("Refund"));
        for (const char *absent : { "noticeImage", "noticeLogo", "noticeAmount", "noticeContent",
                 "noticeOptions", "noticeLink" })
            QVERIFY2(!item->findChild<QWidget *>(absent), absent);
        auto *detail = item->findChild<QuilButtonWidget *>("noticeDetail");
        QVERIFY(detail);
        // The title block and the "Detail" row both open the link.
        for (const char *target : { "noticeUpper", "noticeDetail" }) {
            auto *w = item->findChild<QuilButtonWidget *>(target);
            QVERIFY2(w, target);
            const qsizetype before = ui->dialogs.size();
            QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, 5));
            QTRY_COMPARE(ui->dialogs.size(), before + 1);
            QCOMPARE(ui->dialogs.last().message, QStringLiteral("Opened"));
            ui->pressConfirm();
        }
        // Without a link the upper block is no tap target.
        auto plain = show({ { "content", "x" } });
        QVERIFY(!plain->findChild<QuilButtonWidget *>("noticeUpper"));
        QVERIFY(!plain->findChild<QuilButtonWidget *>("noticeDetail"));
    }

    void sixLinesFoldAtFive()
    {
        const QString text = "one\ntwo\nthree\nfour\nfive\nsix";
        auto item = show({ { "content", text } });
        TextLimitDisplay *content = item->content();
        QVERIFY(content);
        QTRY_VERIFY(content->isOverflow());
        QVERIFY(!content->isExpanded());
        QVERIFY(content->text().contains(lg("Expand")));
        QVERIFY(!content->text().contains("six"));
        content->toggle();
        QVERIFY(content->isExpanded());
        QVERIFY(content->text().contains("six"));
        QVERIFY(content->text().contains(lg("Fold")));
        // Five lines fit: no toggle.
        auto five = show({ { "content", "one\ntwo\nthree\nfour\nfive" } });
        QTest::qWait(20);
        QVERIFY(!five->content()->isOverflow());
    }

    void textsArePlain()
    {
        auto item = show({ { "options", QVariantList { QVariantMap { { "title", "<b>T</b>" } } } },
            { "links", QVariantList { QVariantMap { { "title", "<i>L</i>" } } } } });
        for (auto *label : item->findChildren<QLabel *>()) {
            if (label->text().contains('<') && !qobject_cast<TextLimitDisplay *>(label))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(item->findChild<QWidget *>("noticeLink"));
        TestUtil::grab(item.get(), "notice_options_links");
    }
};

QTEST_MAIN(TestGuiNotifyItem)
#include "tst_gui_notify_item.moc"
