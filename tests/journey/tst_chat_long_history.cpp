// A chat of about 2,000 messages, wheeled back to its first one. Alice's client took part of it
// over the socket while she was online (rows without a server id), missed the rest, deleted a
// long run of what it took and saw other messages recalled; some runs share one second. The
// service's pages therefore fall on rows already stored, on rows deleted here and on recalls.
#include "chat/chat_page.h"
#include "chat/message_list/chat_message_model.h"
#include "chat/message_list/chat_message_view.h"
#include "chat/message_list/message_list.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "service/socket_server.h"
#include "support/coro_wait.h"
#include "support/journey.h"
#include "support/journey_chat_steps.h"
#include "support/socket_test_peer.h"

#include <QDateTime>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

namespace {

// The service's clock for this chat: each message a few seconds after the one before, or in the
// same second as it.
class HistoryClock {
public:
    explicit HistoryClock(QDateTime start)
        : m_at(std::move(start))
    {
    }
    QString next(bool sameSecond)
    {
        if (!sameSecond)
            m_at = m_at.addSecs(3);
        return text();
    }
    QString text() const { return m_at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

private:
    QDateTime m_at;
};

} // namespace

class TestLongHistory : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;
    std::unique_ptr<SocketTestPeer> dave;
    qint64 aliceId = 0;
    qint64 daveId = 0;
    int sent = 0;
    // Every text of the chat made here, oldest first, and those the user must not see.
    QStringList texts;
    QSet<QString> gone;

    QString nextText() { return QStringLiteral("long %1").arg(++sent, 4, 10, QLatin1Char('0')); }

    // Messages Alice's client never got over the socket: only the service has them.
    QStringList missed(HistoryClock &clock, int n, bool sameSecond = false)
    {
        QStringList uuids;
        for (int i = 0; i < n; ++i) {
            ServiceMessage m;
            m.uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            const bool fromDave = i % 3 != 0;
            m.from = fromDave ? daveId : aliceId;
            m.to = fromDave ? aliceId : daveId;
            m.time = clock.next(sameSecond && i > 0);
            const QString text = nextText();
            m.data = ServiceJson::object();
            m.data["type"] = "text";
            m.data["data"] = text.toStdString();
            m.data["uuid"] = m.uuid.toStdString();
            m.readBy.insert(m.to);
            svc->service().store().addMessage(std::move(m));
            texts << text;
            uuids << svc->service().store().messages().back()->uuid;
        }
        return uuids;
    }

    // Messages Dave sends while Alice's client is online: it stores them as they come.
    QStringList overTheSocket(HistoryClock &clock, int n, bool sameSecond = false)
    {
        QStringList uuids;
        for (int i = 0; i < n; ++i) {
            const QString time = clock.next(sameSecond && i > 0);
            svc->service().socket().setClock([time] { return time; });
            const QString text = nextText();
            uuids << dave->sendText(QString::number(aliceId), text);
            texts << text;
            // One at a time, so that the service stamps each with its own time.
            if (!SocketTestPeer::waitFor(
                    [&] { return svc->service().store().message(uuids.last()) != nullptr; }))
                return {};
        }
        return uuids;
    }

    int storedCount() { return int(JourneyClient::instance().storedMessages("Dave").size()); }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        aliceId = svc->user("alice")->id;
        daveId = svc->user("dave")->id;
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
        dave = std::make_unique<SocketTestPeer>(svc->service(), daveId);
        QVERIFY(dave->connectAndSubscribe());
    }

    void cleanupTestCase() { dave.reset(); }

    void aLongChatPagesBackToNoMore()
    {
        JourneyClient &alice = JourneyClient::instance();
        const int storedAtStart = storedCount();
        int received = 0;
        HistoryClock clock(QDateTime::currentDateTime().addDays(-1));
        const auto takeSocket = [&](int n, bool sameSecond = false) {
            const QStringList uuids = overTheSocket(clock, n, sameSecond);
            received += n;
            if (!Journey::waitFor([&] { return storedCount() == storedAtStart + received; }))
                throw Journey::Failure("the socket's messages were not all stored");
            return uuids;
        };

        missed(clock, 400);
        // A run Alice deletes here, longer than a page.
        const QStringList deletedRun = takeSocket(50).mid(4);
        missed(clock, 240);
        missed(clock, 60, true);
        takeSocket(45, true);
        // Recalled messages scattered through what was missed.
        const QStringList withRecalls = missed(clock, 300);
        for (int i = 0; i < withRecalls.size(); i += 7) {
            svc->service().store().message(withRecalls.at(i))->recalled = true;
            gone.insert(texts.at(texts.size() - withRecalls.size() + i));
        }
        // Every other message missed.
        for (int i = 0; i < 40; ++i) {
            takeSocket(1);
            missed(clock, 1);
        }
        missed(clock, 800);
        takeSocket(25);

        for (const QString &uuid : deletedRun) {
            TestUtil::wait(ImMessageAction::deleteMessage(uuid));
            const ServiceJson &data = svc->service().store().message(uuid)->data;
            gone.insert(QString::fromStdString(data["data"].get<std::string>()));
        }
        received -= int(deletedRun.size());
        QCOMPARE(storedCount(), storedAtStart + received);

        QVERIFY(alice.openChat(QStringLiteral("Dave")));
        ChatMessageView *view = JourneyChat::shownView(alice);
        QVERIFY(view);
        ChatMessageModel *model = alice.chatPage()->messageList()->model();
        svc->service().clearRequests();

        const auto notch = [&] { JourneyChat::wheelUpNotch(view); };
        const auto noMore = [&] {
            const ChatMessageModel::FooterState f = model->footer();
            return f.hasMessages && !f.hasMore && !f.loading;
        };
        const bool reached = Journey::waitFor(
            [&] {
                notch();
                return noMore();
            },
            240000);
        const QList<QVariantMap> shown = alice.shownMessages();
        if (!reached) {
            QStringList asked;
            for (const ServiceRequest &r : svc->service().requestsTo("chat/message"))
                asked << r.query.queryItemValue("before_id");
            QFAIL(qPrintable(
                QStringLiteral("paging stopped with %1 rows shown, the oldest %2; "
                               "%3 pages asked, the last before %4")
                    .arg(shown.size())
                    .arg(shown.isEmpty() ? QString() : shown.first().value("data").toString())
                    .arg(asked.size())
                    .arg(asked.mid(std::max(0, int(asked.size()) - 5)).join(QLatin1Char(',')))));
        }
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->minimum());
        QVERIFY(!alice.grab("journey_long_history_no_more").isEmpty());

        // Every message of the chat once, none of those deleted here or recalled, oldest first.
        QStringList want;
        for (const QString &t : std::as_const(texts))
            if (!gone.contains(t))
                want << t;
        QStringList got;
        for (const QString &t : JourneyChat::shownTexts(shown))
            if (t.startsWith(QLatin1String("long ")))
                got << t;
        QCOMPARE(got.size(), want.size());
        QCOMPARE(
            QSet<QString>(got.cbegin(), got.cend()), QSet<QString>(want.cbegin(), want.cend()));
        QString before;
        const QVariantList rows = ChatLogic::getLastChatMessageList();
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            const QString time = it->toMap().value("time").toString();
            QVERIFY2(time >= before, qPrintable(time + " below " + before));
            before = time;
        }
        // Nothing stored that the list does not show.
        QCOMPARE(storedCount(), int(shown.size()));
    }
};

JOURNEY_MAIN(TestLongHistory)
#include "tst_chat_long_history.moc"
