// Lengths of the chat screens as the users see them, at the scale the suite runs this at (once at
// 100 % and once at 200 %): the size line of one's own file card reads on the bubble's green, and
// "No more" at the top of a chat stands as tall as the time lines of the messages.
#include "support/journey.h"
#include "support/journey_chat_steps.h"

#include "chat/chat_page.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_delegate.h"
#include "chat/message_list/message_list.h"
#include "chat/message_list/row_layout.h"
#include "support/ink.h"
#include "support/test_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QtTest>

namespace {

using JourneyChat::shownView;

// Null while no chat page or message list is up, so each test checks the result before using it.
ChatMessageModel *shownModel(JourneyClient &c)
{
    ChatPage *page = c.chatPage();
    return page && page->messageList() ? page->messageList()->model() : nullptr;
}

// The file card's data is JSON text with the name inside. Another message type gives an empty
// string, and so does JSON that doesn't parse, because the lookup then runs on an empty object.
QString fileNameOf(const QVariantMap &message)
{
    if (message.value("type").toString() != QLatin1String("file"))
        return {};
    return QJsonDocument::fromJson(message.value("data").toString().toUtf8())
        .object()
        .value("name")
        .toString();
}

} // namespace

class TestChatSizes : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    // Declared after the service, so it is also destroyed before it if cleanupTestCase has not
    // reset it.
    std::unique_ptr<JourneyPeer> bob;

private slots:
    void initTestCase()
    {
        const QString failed = JourneyChat::startAliceAndBob(svc, bob);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
    }

    void cleanupTestCase() { bob.reset(); }

    void ownFileSizeReadsOnTheSendersBubble()
    {
        JourneyClient &alice = JourneyClient::instance();
        QFile f(TestUtil::scratchDir("journey_sizes") + "/minutes.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(5000, 'm'));
        // Closing flushes the buffered bytes, so the whole file is on disk before it is picked for
        // sending.
        f.close();
        QVERIFY2(bob->openChat(QStringLiteral("Alice")), qPrintable(bob->lastError()));
        QVERIFY(alice.openChat(QStringLiteral("Bob")));
        JourneyChat::sendPickedFiles({ f.fileName() });
        QVERIFY(bob->waitFor(
            "shownMessages", {},
            [](const QJsonValue &v) {
                const auto rows = journeyRows(v);
                return std::any_of(rows.begin(), rows.end(),
                    [](const QVariantMap &m) { return fileNameOf(m) == "minutes.txt"; });
            },
            60000));

        ChatMessageModel *model = shownModel(alice);
        ChatMessageView *view = shownView(alice);
        QVERIFY(model && view);
        QString uuid;
        QVERIFY(Journey::waitFor([&] {
            // Message rows run from 1 to messageCount(), since row 0 is the footer. The walk
            // starts at the highest row and passes over a card whose status is still 0. The uuid
            // is kept instead of the row number, which can shift as rows arrive.
            for (int r = model->messageCount(); r >= 1 && uuid.isEmpty(); --r)
                if (fileNameOf(model->messageAt(r)) == "minutes.txt"
                    && model->messageAt(r).value("status").toInt() != 0)
                    uuid = model->messageAt(r).value("uuid").toString();
            return !uuid.isEmpty();
        }));
        // The row settles (sent, scrolled into view, painted) on its own time: read it until
        // its size line shows, for as long as any wait here.
        qreal contrast = 0;
        const bool readable = Journey::waitFor([&] {
            const QModelIndex index = model->index(model->rowOf(uuid));
            if (!index.isValid())
                return false;
            // Scroll and let the events run before measuring: the rectangles and the picture below
            // must describe the same position.
            view->scrollTo(index);
            QCoreApplication::processEvents();
            const RowLayout &l = view->messageDelegate()->layoutOf(index);
            const QPoint topLeft = view->visualRect(index).topLeft();
            // The layout's rectangles are relative to the row, so the row's top left moves them
            // into the viewport.
            const QRect frame = l.frame.translated(topLeft);
            const QImage shot = view->viewport()->grab().toImage();
            // The background sample lies just inside the right edge at mid-height: a frame whose
            // right() is 299 is read at x = 296. pixelColor() counts device pixels, so at 200 %
            // the logical point has to be converted first.
            const QColor ground = shot.pixelColor(
                TestUtil::devicePixels(shot, QRect(frame.right() - 3, frame.center().y(), 1, 1))
                    .topLeft());
            contrast = TestUtil::inkContrast(shot, TestUtil::fileCardSizeLine(l, topLeft), ground);
            return contrast >= 3.0;
        });
        // Taken before the verdict, because a failed QVERIFY2 leaves the method and there would be
        // no picture of the failure.
        QVERIFY(!alice.grab("journey_sizes_own_file").isEmpty());
        QVERIFY2(
            readable, qPrintable(QStringLiteral("the size line stands out %1 to 1").arg(contrast)));
    }

    void noMoreStandsAsTallAsTheTimeLines()
    {
        JourneyClient &alice = JourneyClient::instance();
        QVERIFY(alice.openChat(QStringLiteral("Carol")) && alice.openChat(QStringLiteral("Bob")));
        ChatMessageModel *model = shownModel(alice);
        ChatMessageView *view = shownView(alice);
        QVERIFY(model && view);
        QVERIFY(Journey::waitFor(
            [&] {
                // Each poll turns the wheel once more, until older messages have run out. hasMore
                // alone would not do: the footer must also have messages and no load under way.
                JourneyChat::wheelUpNotch(view);
                const ChatMessageModel::FooterState footer = model->footer();
                return footer.hasMessages && !footer.hasMore && !footer.loading;
            },
            60000));
        // Without a time line on row 1 there would be nothing to measure against.
        QVERIFY(model->separatorAt(1));
        qreal noMore = 0, time = 0;
        const bool readable = Journey::waitFor([&] {
            view->scrollToTop();
            QCoreApplication::processEvents();
            const QModelIndex footer = model->index(0);
            const QModelIndex oldest = model->index(1);
            const QRect separator = view->messageDelegate()->layoutOf(oldest).separator.translated(
                view->visualRect(oldest).topLeft());
            const QImage shot = view->viewport()->grab().toImage();
            noMore = TestUtil::inkHeight(shot, view->visualRect(footer));
            time = TestUtil::inkHeight(shot, separator);
            return time > 0 && noMore >= 0.6 * time;
        });
        QVERIFY(!alice.grab("journey_sizes_no_more").isEmpty());
        QVERIFY2(readable,
            qPrintable(QStringLiteral("No more %1 px, time line %2 px").arg(noMore).arg(time)));
    }
};

JOURNEY_MAIN(TestChatSizes)
#include "tst_chat_sizes.moc"
