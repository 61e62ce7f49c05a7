// The local service's moments over real sockets: whose moments a feed carries, who may change
// what, and the read state of likes and comments, which only rises.
#include "support/local_service_fixture.h"

#include <QHttpMultiPart>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {
// What came back from one request: status 0 if there was no HTTP response, and an empty json if
// the body was not a JSON object.
struct Answer {
    int status = 0;
    QJsonObject json;
    QJsonValue data() const { return json.value(QStringLiteral("data")); }
    // For answers whose data is one record. If data is missing or is a list, the result is an
    // empty object, and numbers read from it are 0.
    QJsonObject map() const { return data().toObject(); }
};
} // namespace

// The accounts and the store last for the whole run and nothing is reset between tests, so moments
// pile up. Tests therefore look at the newest ids, compare with a count taken before, or add users
// of their own. call() carries the requests; publish(), feedIds() and unread() wrap the ones used
// most.
class TestServiceMoments : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServiceFixture> svc;
    QNetworkAccessManager nam;
    // ann and ben are friends from the start. cy begins with no friends and serves as the
    // stranger.
    qint64 ann = 0, ben = 0, cy = 0;

    LocalService &service() { return svc->service(); }

    // Sends one request under a new session of the given user and returns when it has finished or
    // after 20 seconds at the latest.
    Answer call(qint64 as, const QByteArray &method, const QString &route,
        const QList<QPair<QByteArray, QByteArray>> &form = {}, const QUrlQuery &query = {})
    {
        QUrl url = service().apiUrl(route);
        url.setQuery(query);
        QNetworkRequest req(url);
        req.setSslConfiguration(svc->sslConfiguration());
        req.setRawHeader(
            "Authorization", "Bearer " + service().store().openSession(as, {}, {}).token.toUtf8());
        auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        for (const auto &[name, value] : form) {
            QHttpPart part;
            part.setHeader(
                QNetworkRequest::ContentDispositionHeader, "form-data; name=\"" + name + "\"");
            part.setBody(value);
            multi->append(part);
        }
        std::unique_ptr<QNetworkReply> reply(nam.sendCustomRequest(req, method, multi));
        // Hands the body to the reply, which deletes it. Until then nothing owns it, and it has to
        // stay alive while it is being sent.
        multi->setParent(reply.get());
        // Checked first because a finished reply does not emit the signal again, and the wait
        // would then run to its limit.
        if (!reply->isFinished()) {
            QSignalSpy spy(reply.get(), &QNetworkReply::finished);
            spy.wait(20000);
        }
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.json = QJsonDocument::fromJson(reply->readAll()).object();
        return a;
    }

    // Returns the new moment's id, or 0 when publishing was refused. images is JSON text and not a
    // list of form parts, hence the default "[]".
    qint64 publish(qint64 as, const QByteArray &text, const QByteArray &images = "[]")
    {
        const Answer a = call(as, "POST", "moment/publish",
            { { "content", text }, { "images", images }, { "video", "" } });
        return a.status == 200 ? a.map().value("id").toInteger() : 0;
    }

    // Keeps the order in which the service sent the ids, which the tests rely on. Without paging
    // parameters this is whatever the service returns as its default page.
    QList<qint64> feedIds(qint64 as, const QUrlQuery &query = {})
    {
        QList<qint64> ids;
        for (const QJsonValue &v : call(as, "GET", "moment/list", {}, query).data().toArray())
            ids << v.toObject().value("id").toInteger();
        return ids;
    }

    // Drops the status, so a failed call shows up as missing fields in the result.
    QJsonObject unread(qint64 as, const QUrlQuery &query)
    {
        return call(as, "GET", "moment/unread", {}, query).map();
    }

private slots:
    void initTestCase()
    {
        LocalService::Options options;
        options.rsaBits = 1024;
        svc = std::make_unique<LocalServiceFixture>(options);
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        ann = service().addUser("ann", "pw", "Ann").id;
        ben = service().addUser("ben", "pw", "Ben").id;
        cy = service().addUser("cy", "pw", "Cy").id;
        // The friendship that puts ben's moments in ann's feed. cy is left out on purpose of the
        // feed test.
        service().store().makeFriends(ann, ben);
    }

    void publishRefusesAnEmptyMoment_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("images");
        QTest::addColumn<QByteArray>("video");
        QTest::addColumn<int>("status");
        QTest::newRow("blank text only")
            << QByteArray("  ") << QByteArray("[]") << QByteArray() << 422;
        // "{}" is valid JSON but not an array, and the text beside it does not save the request.
        QTest::newRow("images not a list")
            << QByteArray("x") << QByteArray("{}") << QByteArray() << 422;
        // One empty path in the list is enough to refuse the moment, even with text present.
        QTest::newRow("empty image path")
            << QByteArray("x") << QByteArray("[\"\"]") << QByteArray() << 422;
        // A moment needs no text as long as it has an image or, in the next row, a video.
        QTest::newRow("image only")
            << QByteArray() << QByteArray("[\"https://h/a.png\"]") << QByteArray() << 200;
        QTest::newRow("video only")
            << QByteArray() << QByteArray("[]") << QByteArray("https://h/v.mp4") << 200;
    }
    void publishRefusesAnEmptyMoment()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, images);
        QFETCH(QByteArray, video);
        // Earlier rows have already stored moments, so the count is compared with its value before
        // the request and not with a fixed number.
        const auto before = service().store().moments().size();
        const Answer a = call(ann, "POST", "moment/publish",
            { { "content", content }, { "images", images }, { "video", video } });
        // QTEST reads the expected value straight from the row's "status" column, which is why
        // that column is not fetched above.
        QTEST(a.status, "status");
        QCOMPARE(service().store().moments().size(), before + (a.status == 200 ? 1 : 0));
    }

    // Publishes one moment for each of the three users and checks whose feed it reaches, then the
    // filter by user and the paging.
    void feedsCarryOwnAndFriendsMoments()
    {
        const qint64 a = publish(ann, "ann's");
        const qint64 b = publish(ben, "ben's");
        const qint64 c = publish(cy, "cy's");
        // Newest first: ben's was published after ann's. Just the first two are compared because
        // ann's moments from the publish rows follow them.
        QCOMPARE(feedIds(ann).mid(0, 2), (QList<qint64> { b, a }));
        QVERIFY(!feedIds(ann).contains(c));
        QCOMPARE(feedIds(cy).value(0), c);
        QCOMPARE(feedIds(ann, QUrlQuery("user_id=" + QString::number(ben))).value(0), b);
        const Answer page = call(ann, "GET", "moment/list", {}, QUrlQuery("page=1&pagesize=1"));
        QCOMPARE(page.data().toArray().size(), 1);
        // One moment a page, so the pages count ann's feed: the two published here plus the image
        // and video moments from the earlier rows make four. Run alone, this function would have
        // only two.
        QVERIFY(page.json.value("meta").toObject().value("last_page").toInt() >= 3);
    }

    // Uses three new users, so the privacy settings saved here do not affect what ann, ben and cy
    // see in other tests.
    void privacyDecidesWhoSees()
    {
        const qint64 eve = service().addUser("eve", "pw", "Eve").id;
        const qint64 fay = service().addUser("fay", "pw", "Fay").id;
        const qint64 gus = service().addUser("gus", "pw", "Gus").id;
        service().store().makeFriends(eve, fay);
        service().store().makeFriends(eve, gus);
        // Two moments are needed to test the limit for strangers: with a limit of 1 the newer is
        // visible and the older is not.
        const qint64 older = publish(eve, "older");
        const qint64 newer = publish(eve, "newer");
        // Saves eve's complete privacy setting and returns the status. The range for friends is
        // always "all", so the differences between the cases come from the arguments.
        auto save = [&](const QByteArray &who, const QByteArray &allow, const QByteArray &deny,
                        const QByteArray &strangers, const QByteArray &limit) {
            return call(eve, "POST", "user/moment_privacy",
                { { "who_can_see", who }, { "friend_view_range", "all" },
                    { "allow_strangers", strangers }, { "stranger_limit", limit },
                    { "allow_user_ids", allow }, { "deny_user_ids", deny } })
                .status;
        };
        const QUrlQuery hers("user_id=" + QString::number(eve));
        QCOMPARE(save("only_me", "", "", "0", "10"), 200);
        QVERIFY(!feedIds(fay).contains(newer));
        // Even under "only_me" the author still sees both of her own moments.
        QCOMPARE(feedIds(eve, hers), (QList<qint64> { newer, older }));
        QCOMPARE(save("allow_list", QByteArray::number(fay), "", "0", "10"), 200);
        QVERIFY(feedIds(fay).contains(newer));
        QVERIFY(!feedIds(gus).contains(newer));
        // The lists swap roles: fay, allowed a moment ago, is now denied, while gus gets in
        // without being named. Strangers are let in too, with a limit of one moment.
        QCOMPARE(save("deny_list", "", QByteArray::number(fay), "1", "1"), 200);
        QVERIFY(!feedIds(fay).contains(newer));
        QVERIFY(feedIds(gus).contains(newer));
        QCOMPARE(feedIds(cy, hers), QList<qint64> { newer }); // a stranger sees the latest one
        // Asking for the older moment directly does not get around the limit. The answer is 404,
        // the same as for a moment that does not exist.
        QCOMPARE(call(cy, "GET", "moment/detail/" + QString::number(older)).status, 404);
        // "everyone" is not an accepted choice. The checks that follow show that the refused
        // request left the previous setting in place.
        QCOMPARE(save("everyone", "", "", "0", "10"), 422);
        const QJsonObject privacy
            = call(eve, "GET", "user/info").map().value("moment_privacy").toObject();
        QCOMPARE(privacy.value("whoCanSee").toString(), QStringLiteral("deny_list"));
        QCOMPARE(privacy.value("denyUserIds").toArray().at(0).toInteger(), fay);
        QCOMPARE(privacy.value("strangerLimit").toInt(), 1);
    }

    void likesCommentsAndWhoMayDelete()
    {
        const qint64 m = publish(ann, "likes here");
        const QString id = QString::number(m);
        // The same request switches the like on and off again. The third call below leaves it on,
        // which gives the count of 1 expected later.
        QCOMPARE(call(ben, "PUT", "moment/like/" + id).map().value("is_liked").toBool(), true);
        QCOMPARE(call(ben, "PUT", "moment/like/" + id).map().value("is_liked").toBool(), false);
        call(ben, "PUT", "moment/like/" + id);
        // A reply_comment_id of 0 makes this a comment on the moment itself and not a reply.
        const qint64 top = call(ben, "POST", "moment/comment",
            { { "moment_id", id.toUtf8() }, { "reply_comment_id", "0" }, { "content", "hi" } })
                               .map()
                               .value("id")
                               .toInteger();
        // Makes sure of a real id before it is used below, where 0 would turn ann's reply into
        // another top-level comment.
        QVERIFY(top > 0);
        QCOMPARE(
            call(ann, "POST", "moment/comment",
                { { "moment_id", id.toUtf8() }, { "reply_comment_id", "999" }, { "content", "?" } })
                .status,
            404);
        QCOMPARE(call(ann, "POST", "moment/comment",
                     { { "moment_id", id.toUtf8() },
                         { "reply_comment_id", QByteArray::number(top) }, { "content", "back" } })
                     .status,
            200);
        const QJsonObject record = call(ann, "GET", "moment/detail/" + id).map();
        QCOMPARE(record.value("like_count").toInt(), 1);
        // Ben's comment and ann's reply. The attempt to answer the unknown comment 999 is not
        // counted.
        QCOMPARE(record.value("comment_num").toInt(), 2);
        // Comments come oldest first, so index 1 is ann's reply, and its reply_user is the author
        // of the comment she answered.
        const QJsonObject reply = record.value("comments").toArray().at(1).toObject();
        QCOMPARE(reply.value("reply_user_id").toInteger(), ben);
        QCOMPARE(
            reply.value("reply_user").toObject().value("name").toString(), QStringLiteral("Ben"));
        QCOMPARE(
            record.value("like_users").toArray().at(0).toObject().value("userDataId").toString(),
            QString::number(ben));

        // Having liked and commented gives ben no right to delete ann's moment.
        QCOMPARE(call(ben, "DELETE", "moment/" + id).status, 403);
        // cy wrote neither the comment nor the moment. The next check shows that owning the moment
        // is enough to delete someone else's comment.
        QCOMPARE(call(cy, "DELETE", "moment/comment/" + QString::number(top)).status, 403);
        QCOMPARE(call(ann, "DELETE", "moment/comment/" + QString::number(top)).status,
            200); // her moment
        QCOMPARE(call(ann, "DELETE", "moment/" + id).status, 200);
        QCOMPARE(call(ann, "GET", "moment/detail/" + id).status, 404);
        // An id that is not a number is answered like an unknown one.
        QCOMPARE(call(ann, "GET", "moment/detail/x").status, 404);
    }

    // Follows the cursors of one new user step by step. Each step builds on the state the service
    // kept from the one before, so the order of the requests must not change.
    void readStateStartsReadAndOnlyRises()
    {
        const qint64 dee = service().addUser("dee", "pw", "Dee").id;
        service().store().makeFriends(dee, ben);
        service().store().makeFriends(dee, cy);
        const qint64 mine = publish(dee, "dee's");
        call(ben, "PUT", "moment/like/" + QString::number(mine));
        const qint64 bens = publish(ben, "for dee");

        // Unknown cursors: the maxima, no read state, everything counted.
        QJsonObject u
            = unread(dee, QUrlQuery("since_like_id=0&since_comment_id=0&since_moment_id=0"));
        QVERIFY(!u.contains("read_state"));
        // The one like by ben. His new moment is reported through has_friend_new and does not
        // enter the count.
        QCOMPARE(u.value("count").toInt(), 1);
        const qint64 maxLike = u.value("max_like_id").toInteger();
        QCOMPARE(u.value("feed_anchor_moment_id").toInteger(), bens);
        QVERIFY(u.value("has_friend_new").toBool());

        // Ready: the service keeps the cursors, friends' moments so far count as seen.
        u = unread(dee,
            QUrlQuery(QStringLiteral(
                "since_like_id=%1&since_comment_id=0&since_moment_id=0&cursors_ready=1")
                          .arg(maxLike)));
        // The like's id is not above the cursor just sent, so it no longer counts.
        QCOMPARE(u.value("count").toInt(), 0);
        QVERIFY(!u.value("has_friend_new").toBool());
        QJsonObject st = u.value("read_state").toObject();
        QCOMPARE(st.value("since_like_id").toInteger(), maxLike);
        // The request sent since_moment_id=0, yet the cursor stands at ben's moment: the service
        // moved it to the newest friend moment itself.
        QCOMPARE(st.value("since_friend_moment_id").toInteger(), bens);
        QVERIFY(st.value("cursors_bootstrapped").toBool());

        // Lower cursors never pull it back, by poll or by sync.
        u = unread(dee, QUrlQuery("since_like_id=0&since_comment_id=0&since_moment_id=0"));
        // This poll sends zeros and no cursors_ready, but the state is now kept, so it comes back
        // with the higher value.
        QCOMPARE(u.value("read_state").toObject().value("since_like_id").toInteger(), maxLike);
        st = call(dee, "POST", "moment/unread/sync",
            { { "since_like_id", "0" }, { "since_comment_id", "0" },
                { "since_friend_moment_id", "0" } })
                 .map()
                 .value("read_state")
                 .toObject();
        QCOMPARE(st.value("since_like_id").toInteger(), maxLike);

        // A new comment and a friend's post; the sheet read marks the interactions read.
        call(cy, "POST", "moment/comment",
            { { "moment_id", QByteArray::number(mine) }, { "reply_comment_id", "0" },
                { "content", "yo" } });
        const qint64 newer = publish(ben, "again");
        u = unread(
            dee, QUrlQuery("since_like_id=0&since_comment_id=0&since_moment_id=0&cursors_ready=1"));
        // Cy's comment alone. The zero cursors do not bring back the like, because the kept state
        // wins over them.
        QCOMPARE(u.value("count").toInt(), 1);
        // The author shown is that of the new friend moment, although the counted comment came
        // from cy.
        QCOMPARE(
            u.value("latest_author").toObject().value("name").toString(), QStringLiteral("Ben"));
        QCOMPARE(u.value("feed_anchor_moment_id").toInteger(), newer);
        // Opening the feed clears the badge; the sheet still has the comment to show.
        call(dee, "POST", "moment/unread/clear_interaction_badge");
        u = unread(
            dee, QUrlQuery("since_like_id=0&since_comment_id=0&since_moment_id=0&cursors_ready=1"));
        QCOMPARE(u.value("count").toInt(), 0);
        // With sheet_read=1 the request returns the unread rows and marks them read in the same
        // step, so this answer still contains the comment.
        const QJsonObject sheet = call(dee, "GET", "moment/unread/list", {},
            QUrlQuery("since_like_id=0&since_comment_id=0&cursors_ready=1&recent=1&sheet_read=1"))
                                      .map();
        // Only the unread comment: Ben's like was read before, and the feed's banner counts
        // these rows.
        const QJsonArray rows = sheet.value("list").toArray();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value("kind").toString(), QStringLiteral("comment"));
        QCOMPARE(rows.at(0).toObject().value("actor_name").toString(), QStringLiteral("Cy"));
        // The same request without sheet_read. It finds nothing, which proves that the previous
        // one moved the kept cursors.
        const QJsonObject again = call(dee, "GET", "moment/unread/list", {},
            QUrlQuery("since_like_id=0&since_comment_id=0&cursors_ready=1&recent=1"))
                                      .map();
        QCOMPARE(again.value("list").toArray().size(), 0);
        u = unread(
            dee, QUrlQuery("since_like_id=0&since_comment_id=0&since_moment_id=0&cursors_ready=1"));
        QCOMPARE(u.value("count").toInt(), 0);
        QVERIFY(u.value("has_friend_new").toBool()); // the sheet reads interactions only
    }
};

// Runs the tests with a core application: no display is needed, but the event loop that the waits
// depend on is there.
QTEST_GUILESS_MAIN(TestServiceMoments)
#include "tst_service_moments.moc"
