// The tolerant readers of moments answers and records.
#include "foundation/global.h"
#include "moments/api/moment_helpers.h"
#include "moments/api/moment_interaction_api.h"
#include "moments/api/moment_interaction_list_parse.h"

#include <QJsonDocument>
#include <QtTest>

namespace {
// JSON written with single quotes, which keep the tables readable.
QVariantMap json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray(text).replace('\'', '"')).toVariant().toMap();
}
} // namespace

class TestMomentReaders : public QObject {
    Q_OBJECT

private slots:
    void success_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::newRow("success") << QByteArray("{'status':'success'}") << true;
        QTest::newRow("code 200") << QByteArray("{'code':200}") << true;
        QTest::newRow("code text") << QByteArray("{'code':'200'}") << true;
        QTest::newRow("no status") << QByteArray("{}") << true;
        QTest::newRow("error") << QByteArray("{'status':'error','code':200}") << false;
        QTest::newRow("other word") << QByteArray("{'status':'Error'}") << true;
    }
    void success()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QCOMPARE(momentFeedApiSuccess(json(body.constData())), ok);
    }

    void unwrapMaybeJson()
    {
        QCOMPARE(unwrapMaybeJsonString(QString(" [1,2] ")), QVariant(QVariantList { 1, 2 }));
        QCOMPARE(unwrapMaybeJsonString(QString("{\"a\":1}")).toMap().value("a").toInt(), 1);
        QCOMPARE(unwrapMaybeJsonString(QString("{broken")), QVariant(QString("{broken")));
        QCOMPARE(unwrapMaybeJsonString(QString("plain")), QVariant(QString("plain")));
        QCOMPARE(unwrapMaybeJsonString(5), QVariant(5));
    }

    // Where the rows are found, and what the envelope then is (its keys, its list length).
    void envelope_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("otherKey"); // a key the envelope must keep
        QTest::newRow("top list") << QByteArray("{'list':[{}],'read_state':{}}") << true << 1
                                  << "read_state";
        QTest::newRow("data list") << QByteArray("{'data':[{},{}]}") << true << 2 << "";
        QTest::newRow("data json text")
            << QByteArray("{'data':'[{\\'kind\\':\\'like\\'},{}]'}") << true << 2 << "";
        QTest::newRow("data map") << QByteArray("{'data':{'list':[{}],'read_state':{'a':1}}}")
                                  << true << 1 << "read_state";
        QTest::newRow("data.data map")
            << QByteArray("{'data':{'data':{'list':[{},{},{}],'x':1}}}") << true << 3 << "x";
        QTest::newRow("data.data list") << QByteArray("{'data':{'data':[{}]}}") << true << 1 << "";
        QTest::newRow("data.data json text")
            << QByteArray("{'data':{'data':'{\\'list\\':[{}]}'}}") << true << 1 << "";
        QTest::newRow("result map")
            << QByteArray("{'data':{'result':{'list':[{},{}],'y':2}}}") << true << 2 << "y";
        QTest::newRow("map without list") << QByteArray("{'data':{'z':1}}") << true << 0 << "z";
        QTest::newRow("plain text data") << QByteArray("{'data':'none'}") << false << 0 << "";
        QTest::newRow("no data") << QByteArray("{}") << false << 0 << "";
    }
    void envelope()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, found);
        QFETCH(int, rows);
        QFETCH(QString, otherKey);
        const auto env = momentUnreadListEnvelopeFromResponse(json(body.constData()));
        QCOMPARE(env.has_value(), found);
        if (!env)
            return;
        QCOMPARE(env->value("list").toList().size(), rows);
        if (!otherKey.isEmpty())
            QVERIFY(env->contains(otherKey));
        QCOMPARE(parseMomentUnreadListPayload(*env).size(), rows);
    }

    void payloadCandidates_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("list, non-maps skipped")
            << QByteArray("{'list':[{'kind':'LIKE'},3,'x',{'kind':'comment'}]}")
            << QStringList { "like", "comment" };
        QTest::newRow("null list, data.list")
            << QByteArray("{'list':null,'data':{'list':[{'Kind':'comment'}]}}")
            << QStringList { "comment" };
        QTest::newRow("records") << QByteArray("{'records':[{}]}") << QStringList { "like" };
        QTest::newRow("items") << QByteArray("{'items':[{},{}]}") << QStringList { "like", "like" };
        QTest::newRow("list not a list")
            << QByteArray("{'list':{'kind':'like'},'items':[{}]}") << QStringList {};
        QTest::newRow("records not a list") << QByteArray("{'records':{}}") << QStringList {};
    }
    void payloadCandidates()
    {
        QFETCH(QByteArray, body);
        QFETCH(QStringList, kinds);
        QStringList got;
        for (const QVariant &row : parseMomentUnreadListPayload(json(body.constData())))
            got << row.toMap().value("kind").toString();
        QCOMPARE(got, kinds);
        QVERIFY(parseMomentUnreadListPayload(QVariant(QString("[{}]"))).isEmpty());
    }

    void normalizedRow()
    {
        const QVariantMap row
            = normalizeUnreadInteractionRow(json("{'Kind':'Comment','RefID':'15','MomentID':7.6}"));
        QCOMPARE(row.keys(),
            (QStringList { "actor_avatar", "actor_id", "actor_name", "content", "created_at",
                "kind", "moment_id", "ref_id" }));
        QCOMPARE(row.value("kind").toString(), QStringLiteral("comment"));
        QCOMPARE(row.value("ref_id").toLongLong(), 15);
        QCOMPARE(row.value("moment_id").toLongLong(), 8);
        for (const char *key :
            { "actor_id", "actor_name", "actor_avatar", "content", "created_at" })
            QCOMPARE(row.value(key), QVariant(QString()));

        // A null value does not stop the search; a number reads as its digits.
        const QVariantMap second
            = normalizeUnreadInteractionRow(json("{'kind':null,'Kind':'comment','actor_id':null,'"
                                                 "ActorID':42,'actorId':'no','content':'hi'}"));
        QCOMPARE(second.value("kind").toString(), QStringLiteral("comment"));
        QCOMPARE(second.value("actor_id").toString(), QStringLiteral("42"));
        QCOMPARE(second.value("content").toString(), QStringLiteral("hi"));
        QCOMPARE(
            normalizeUnreadInteractionRow({}).value("kind").toString(), QStringLiteral("like"));
        QCOMPARE(normalizeUnreadInteractionRow(json("{'kind':''}")).value("kind").toString(),
            QStringLiteral("like"));
    }

    void hasMore_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("more");
        QTest::newRow("true") << QByteArray("{'data':{'has_more':true}}") << true;
        QTest::newRow("1") << QByteArray("{'data':{'has_more':1}}") << true;
        QTest::newRow("text 1") << QByteArray("{'data':{'has_more':'1'}}") << true;
        QTest::newRow("HasMore TRUE blanks") << QByteArray("{'data':{'HasMore':' TRUE '}}") << true;
        QTest::newRow("first present decides")
            << QByteArray("{'data':{'has_more':false,'HasMore':true}}") << false;
        QTest::newRow("null falls through")
            << QByteArray("{'data':{'has_more':null,'HasMore':true}}") << true;
        QTest::newRow("2") << QByteArray("{'data':{'has_more':2}}") << false;
        QTest::newRow("0") << QByteArray("{'data':{'has_more':0}}") << false;
        QTest::newRow("yes") << QByteArray("{'data':{'has_more':'yes'}}") << false;
        QTest::newRow("top level only") << QByteArray("{'has_more':true,'data':[]}") << false;
        QTest::newRow("absent") << QByteArray("{'data':{}}") << false;
    }
    void hasMore()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, more);
        QCOMPARE(momentUnreadListHasMore(json(body.constData())), more);
    }

    void ownership_data()
    {
        QTest::addColumn<QVariantMap>("viewer");
        QTest::addColumn<QByteArray>("moment");
        QTest::addColumn<bool>("mine");
        const QVariantMap bob { { "id", 7 } };
        QTest::newRow("no viewer id")
            << QVariantMap { { "name", "x" } } << QByteArray("{'user_id':7}") << false;
        QTest::newRow("no author key") << bob << QByteArray("{'content':'x'}") << false;
        QTest::newRow("user_id number") << bob << QByteArray("{'user_id':7}") << true;
        QTest::newRow("user_id text blanks") << bob << QByteArray("{'user_id':' 7 '}") << true;
        QTest::newRow("other author") << bob << QByteArray("{'user_id':8}") << false;
        QTest::newRow("first present key wins")
            << bob << QByteArray("{'user_id':8,'userDataId':7}") << false;
        QTest::newRow("null key skipped")
            << bob << QByteArray("{'user_id':null,'user_data_id':'7'}") << true;
        QTest::newRow("user map id") << bob << QByteArray("{'user':{'id':7}}") << true;
        QTest::newRow("empty author")
            << QVariantMap { { "id", "" } } << QByteArray("{'user_id':''}") << false;
        QTest::newRow("viewer userDataId first")
            << QVariantMap { { "userDataId", "u9" }, { "id", 7 } } << QByteArray("{'user_id':7}")
            << false;
    }
    void ownership()
    {
        QFETCH(QVariantMap, viewer);
        QFETCH(QByteArray, moment);
        QFETCH(bool, mine);
        Global::userInfo().set(viewer);
        QCOMPARE(isMyMoment(json(moment.constData())), mine);
        Global::userInfo().set({});
        QVERIFY(!viewerMomentUserDataId().has_value());
    }

    // Media the server names are shown only from web addresses.
    void mediaAddresses()
    {
        const QVariantMap m = json("{'images':['https://h/a.png',' http://h/b.png ',"
                                   "'file:///etc/passwd','/files/1/x.png','javascript:alert(1)',3,"
                                   "'https://'],'video':'file:///tmp/v.mp4'}");
        QCOMPARE(momentImageUrls(m), (QStringList { "https://h/a.png", "http://h/b.png" }));
        QCOMPARE(momentVideoUrl(m), QString());
        QCOMPARE(
            momentVideoUrl(json("{'video':'https://h/v.mp4'}")), QStringLiteral("https://h/v.mp4"));
        QVERIFY(momentImageUrls(json("{'images':'https://h/a.png'}")).isEmpty());
        QCOMPARE(momentVideoUrl(json("{'video':''}")), QString());
    }
};

QTEST_GUILESS_MAIN(TestMomentReaders)
#include "tst_moment_readers.moc"
