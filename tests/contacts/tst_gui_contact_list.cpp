// The Contacts tab's list: sections from Global::contactList, the letter index as drawn (taps,
// drags, the bubble beside the touched letter), the floating header of the top section, and the
// empty list.
#include "contacts/contact_list.h"
#include "contacts/contact_list_delegate.h"
#include "contacts/contact_list_model.h"
#include "contacts/contact_page.h"
#include "contacts/index_bar.h"
#include "contacts/index_bubble.h"
#include "foundation/global.h"
#include "platform/pinyin.h"
#include "shell/components/quil_button_widget.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QListView>
#include <QScrollBar>
#include <QtTest>

#include <memory>

namespace {
QVariantMap contact(const QString &id, const QString &name)
{
    return { { "user_id", id }, { "name", name }, { "username", id }, { "user_nick", "" },
        { "avatar", "" }, { "phone", "" } };
}

// Four friends for each of A to H, a Chinese name under Z and a number under "#".
QVariantList friends()
{
    QVariantList list;
    for (char c = 'A'; c <= 'H'; ++c) {
        for (int i = 0; i < 4; ++i) {
            const QString name = QString(QLatin1Char(c)) + QStringLiteral("friend %1").arg(i);
            list << contact(name, name);
        }
    }
    list << contact("zs", QString::fromUtf8("张三")) << contact("n", "123");
    return list;
}

QPoint barPoint(IndexBar *, qreal y)
{
    return QPoint(IndexBar::kWidth / 2, qRound(y));
}
} // namespace

class TestGuiContactList : public QObject {
    Q_OBJECT

    std::unique_ptr<ContactList> list;

    int headerTop(int item) const
    {
        const int row = list->model()->headerRowOf(item);
        return list->view()->visualRect(list->model()->index(row)).top();
    }

private slots:
    // The pinyin of the names is looked up off the UI thread before the list groups them.
    void initTestCase()
    {
        QStringList names;
        for (const QVariant &c : friends())
            names << c.toMap().value("name").toString();
        Pinyin::prepare(names).waitForFinished();
    }
    void init()
    {
        Global::contactList().set(friends());
        list = std::make_unique<ContactList>();
        list->resize(420, 600);
        list->show();
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
    }
    void cleanup()
    {
        list.reset();
        Global::contactList().set({});
    }

    void sectionsAndIndexFollowTheContacts()
    {
        QCOMPARE(list->indexLetters(),
            QStringList({ "A", "B", "C", "D", "E", "F", "G", "H", "Z", "#" }));
        QCOMPARE(list->indexBar()->letters(), list->indexLetters());
        QCOMPARE(list->model()->contactCount(), 34);
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->floatingLetter(), QString());
        // A change of the list regroups at once.
        Global::contactList().set({ contact("b", "bob"), contact("a", "Amy") });
        QCOMPARE(list->indexLetters(), QStringList({ "A", "B" }));
        QCOMPARE(list->model()->rowCount(), 2 + 2 + 2 + 1);
        QCOMPARE(
            list->indexBar()->height(), IndexBar::kSearchRowHeight + 2 * IndexBar::kLetterHeight);
    }

    // Rows are hit where they are drawn: the 26 high search row, then 20 per letter.
    void hitTestFollowsTheDrawnRows_data()
    {
        QTest::addColumn<qreal>("y");
        QTest::addColumn<int>("hit");
        QTest::newRow("top of the search row") << 0.0 << -1;
        QTest::newRow("bottom of the search row") << 25.9 << -1;
        QTest::newRow("first letter") << 26.0 << 1;
        QTest::newRow("end of the first letter") << 45.9 << 1;
        QTest::newRow("second letter") << 46.0 << 2;
        QTest::newRow("last letter") << 26.0 + 9 * 20 + 1 << 10;
        QTest::newRow("below the last letter") << 26.0 + 10 * 20 + 1 << 0;
    }
    void hitTestFollowsTheDrawnRows()
    {
        QFETCH(qreal, y);
        QFETCH(int, hit);
        QCOMPARE(list->indexBar()->hitAt(y), hit);
        if (hit >= 1)
            QVERIFY(list->indexBar()->rowRect(hit).contains(QPointF(10, y)));
    }

    void tappingALetterJumpsItsSectionToTheTop()
    {
        IndexBar *bar = list->indexBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(3).center().toPoint()); // "C"
        QCOMPARE(headerTop(3), 0);
        QCOMPARE(list->currentIndex(), 3);
        QCOMPARE(list->floatingLetter(), QStringLiteral("C"));
        QCOMPARE(bar->mark(), 3);
        QVERIFY(!bar->bubble()->isVisible());
        TestUtil::grab(list.get(), "contact_list_letter_c");

        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(0).center().toPoint());
        QCOMPARE(list->view()->verticalScrollBar()->value(), 0);
        QCOMPARE(list->currentIndex(), 0);
        QCOMPARE(list->floatingLetter(), QString());
    }

    // Near the end the list cannot bring the tapped section to the top: the floating header
    // names the section that is on top, not the tapped letter.
    void tappingALetterTheListCannotRaise()
    {
        IndexBar *bar = list->indexBar();
        const int last = int(list->indexLetters().size());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(last).center().toPoint()); // "#"
        QScrollBar *scroll = list->view()->verticalScrollBar();
        QCOMPARE(scroll->value(), scroll->maximum());
        QVERIFY(headerTop(last) > 0);
        const QModelIndex top = list->view()->indexAt(QPoint(1, 0));
        const int onTop = list->model()->itemOfRow(top.row());
        QVERIFY(onTop >= 1 && onTop < last);
        QCOMPARE(list->currentIndex(), onTop);
        QCOMPARE(list->floatingLetter(), list->indexLetters().at(onTop - 1));
        // Tapped again at the end, where nothing scrolls any more.
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowRect(last - 1).center().toPoint());
        QCOMPARE(list->floatingLetter(), list->indexLetters().at(onTop - 1));
    }

    // A drag selects the letter under the pointer, jumping only when it changes, and shows the
    // bubble with its tip at that letter's middle; the search row jumps to the top.
    void draggingTheIndex()
    {
        IndexBar *bar = list->indexBar();
        QScrollBar *scroll = list->view()->verticalScrollBar();
        QTest::mousePress(bar, Qt::LeftButton, {}, barPoint(bar, 5));
        QVERIFY(bar->isDragging());
        QTest::mouseMove(bar, barPoint(bar, bar->rowRect(2).center().y()));
        QCOMPARE(bar->mark(), 2);
        QCOMPARE(headerTop(2), 0);
        QCOMPARE(list->floatingLetter(), QStringLiteral("B"));
        IndexBubble *bubble = bar->bubble();
        QVERIFY(bubble->isVisible());
        QCOMPARE(bubble->letter(), QStringLiteral("B"));
        const QPointF tip
            = QPointF(bubble->pos()) + IndexBubble::areaOrigin() + QPointF(0, IndexBubble::kArea);
        const QPointF letterMiddle = bar->mapToParent(bar->rowRect(2).center().toPoint());
        QCOMPARE(tip.y(), letterMiddle.y());
        QCOMPARE(tip.x(), qreal(bar->x() + IndexBar::kBubbleLeft));
        TestUtil::grab(list.get(), "contact_list_drag_bubble");

        // Within the same letter nothing moves, even after the user scrolled the list.
        scroll->setValue(scroll->value() + 30);
        const int moved = scroll->value();
        QTest::mouseMove(bar, barPoint(bar, bar->rowRect(2).top() + 2));
        QCOMPARE(scroll->value(), moved);

        QTest::mouseMove(bar, barPoint(bar, bar->rowRect(4).center().y()));
        QCOMPARE(headerTop(4), 0);
        QCOMPARE(bubble->letter(), QStringLiteral("D"));
        // While dragging the bar keeps its own mark, whatever the list shows.
        QCOMPARE(bar->mark(), 4);

        QTest::mouseMove(bar, barPoint(bar, 3));
        QCOMPARE(scroll->value(), 0);
        QVERIFY(!bubble->isVisible());
        QTest::mouseRelease(bar, Qt::LeftButton, {}, barPoint(bar, 3));
        QVERIFY(!bar->isDragging());
        QCOMPARE(bar->mark(), -1);
    }

    void theFooterOnTopShowsTheLastSection()
    {
        list->resize(420, ContactListDelegate::heightOf(ContactListModel::Kind::footer) - 4);
        list->view()->scrollToBottom();
        QCOMPARE(list->currentIndex(), list->indexLetters().size());
        QCOMPARE(list->floatingLetter(), QStringLiteral("#"));
    }

    void anEmptyList()
    {
        Global::contactList().set({});
        QCOMPARE(list->model()->rowCount(), 3); // the two top rows and the footer
        QCOMPARE(list->model()->contactCount(), 0);
        QVERIFY(list->indexLetters().isEmpty());
        QCOMPARE(list->indexBar()->height(), IndexBar::kSearchRowHeight);
        QCOMPARE(list->floatingLetter(), QString());
        QCOMPARE(list->currentIndex(), 0);
    }

    void thePageOpensTheContactSearch()
    {
        RecordingUi ui;
        ContactPage page;
        page.resize(420, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        TestUtil::grab(&page, "contact_page");
        QTest::mouseClick(static_cast<QWidget *>(page.searchButton()), Qt::LeftButton);
        QCOMPARE(ui.popups.size(), 1);
        QCOMPARE(ui.popups.at(0).view->objectName(), QStringLiteral("SearchContactPage"));
        QVERIFY(ui.popups.at(0).fullScreen);
    }
};

QTEST_MAIN(TestGuiContactList)
#include "tst_gui_contact_list.moc"
