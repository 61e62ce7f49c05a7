// The value rules of the profile pages: recent photos, phones, home pages and the remark.
#include "contacts/profile/profile_values.h"

#include <QtTest>

using namespace ProfileValues;

// Runs pure value functions on hand-made lists and maps and compares what comes back, with no
// window or service. Phone and address functions take a text and return a result, while
// applyRemark changes the profile map it is given, so its calls build on one another. The slots
// share no state, and the address cases come from a table whose rows each run the test once.
class TestProfileValues : public QObject {
    Q_OBJECT
private slots:
    void recentPhotosAreDistinctTrimmedAndAtMostTen()
    {
        // Sixteen entries, four of them edge cases: "  A " repeats "A" once trimmed and "" is
        // dropped. That leaves "A", "B" and img0 to img11, and the limit of ten ends the list at
        // img7.
        QVariantList images { "A", "  A ", "", "B" };
        for (int i = 0; i < 12; ++i)
            images << QStringLiteral("img%1").arg(i);
        // The duplicate pair and "B" sit in different moments, with two malformed entries between
        // them. Those must be skipped without ending the walk.
        const QVariantList moments { QVariantMap { { "images", images.mid(0, 3) } },
            QString("not a moment"), QVariantMap { { "images", "not a list" } },
            QVariantMap { { "images", images.mid(3) } } };
        const QStringList photos = recentPhotos(moments);
        QCOMPARE(photos.size(), 10);
        QCOMPARE(photos.mid(0, 3), (QStringList { "A", "B", "img0" }));
        QCOMPARE(photos.last(), QString("img7"));
        // A single map in place of the list of moments gives no photos.
        QVERIFY(recentPhotos(QVariantMap { { "images", images } }).isEmpty());
    }

    void shownPhoneLosesOnlyTheFirstPrefix()
    {
        QCOMPARE(shownPhone("+86 555"), QString("555"));
        QCOMPARE(shownPhone("+86 +86 555"), QString("+86 555"));
        // The prefix includes its space, so a number written without one stays whole.
        QCOMPARE(shownPhone("+865551"), QString("+865551"));
    }

    void homepagesOpenOnlyWebAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << "HTTPS://example.org" << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("www") << "www.example.org" << true;
        QTest::newRow("route") << "/pages/setting" << false;
        QTest::newRow("dialog") << "alert:hi" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        // The web address has to stand at the start; finding one further on is not enough.
        QTest::newRow("out") << "out:http://example.org" << false;
    }
    void homepagesOpenOnlyWebAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        QCOMPARE(isOpenableHomepage(address), opens);
    }

    void remarkChangeTestComparesNoneOnlyWithNone()
    {
        const QVariantMap profile { { "user_id", "9" }, { "name", "Ann" } };
        QVariantMap form = remarkForm(profile);
        QVERIFY(!remarkChanged(form, profile));
        QVERIFY(form.value("phone").isNull());
        form["name"] = "Annx";
        QVERIFY(remarkChanged(form, profile));
        form["name"] = "Ann";
        QVERIFY(!remarkChanged(form, profile));
        form["phone"] = ""; // no remark_phone before: the empty text is a change
        QVERIFY(remarkChanged(form, profile));
    }

    void applyRemarkSwapsNameAndNick()
    {
        QVariantMap p { { "name", "Ann" } };
        applyRemark(p, { { "name", "Boss" }, { "phone", "1" }, { "tag", "" }, { "remark", "r" } });
        QCOMPARE(p.value("name").toString(), QString("Boss"));
        QCOMPARE(p.value("user_nick").toString(), QString("Ann"));
        QCOMPARE(p.value("remark_phone").toString(), QString("1"));

        // An empty remark name brings the nickname back as the name and clears user_nick, undoing
        // the call above.
        applyRemark(p, { { "name", "" }, { "phone", "" }, { "tag", "" }, { "remark", "" } });
        QCOMPARE(p.value("name").toString(), QString("Ann"));
        QVERIFY(p.value("user_nick").isNull());

        // The service's "" for no nickname counts as none: the name is never emptied.
        QVariantMap q { { "name", "Cy" }, { "user_nick", "" } };
        applyRemark(q, { { "name", "" }, { "phone", "" }, { "tag", "" }, { "remark", "" } });
        QCOMPARE(q.value("name").toString(), QString("Cy"));
        QCOMPARE(q.value("user_nick").toString(), QString("Cy"));
    }
};

QTEST_GUILESS_MAIN(TestProfileValues)
#include "tst_profile_values.moc"
