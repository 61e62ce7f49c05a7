// Alice types into the global search as fast as the keys go: only her first key and the whole
// text are looked up, and the sections show the answers to the whole text.
#include "contacts/search_page.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_search_box.h"
#include "shell/pc_page_header.h"
#include "support/journey.h"

#include <QLineEdit>
#include <QtTest>

class TestFastSearch : public QObject {
    Q_OBJECT

    std::unique_ptr<JourneyService> svc;

    QStringList groupKeywordsAsked()
    {
        QStringList asked;
        for (const ServiceRequest &r : svc->service().requestsTo("chat/group_list"))
            asked << r.query.queryItemValue("keyword");
        return asked;
    }

private slots:
    void initTestCase()
    {
        svc = std::make_unique<JourneyService>();
        QVERIFY2(svc->isStarted(), qPrintable(svc->errorString()));
        QVERIFY(JourneyClient::instance().signIn("alice", "alice123"));
    }

    void typingFastLooksUpTheFirstKeyAndTheWholeText()
    {
        PcPageHeader *header = Journey::shownOne<PcPageHeader>();
        QVERIFY(header);
        Journey::tap(header->searchField());
        SearchPage *page = nullptr;
        QVERIFY(Journey::waitFor([&] { return (page = Journey::shownOne<SearchPage>()); }));
        QLineEdit *box = page->searchBox()->field()->lineEdit();
        svc->service().clearRequests();

        // The keys in one burst, as a fast typist sends them.
        box->setFocus();
        QTest::keyClicks(box, "Book");
        QVERIFY(Journey::waitFor([&] { return !page->isSearching(); }));
        QCOMPARE(groupKeywordsAsked(), QStringList({ "B", "Book" }));
        QCOMPARE(page->groupResults().size(), 1);
        QCOMPARE(page->groupResults().first().toMap().value("title").toString(),
            QStringLiteral("Book club"));
        QVERIFY(!JourneyClient::instance().grab("journey_fast_search").isEmpty());
    }
};

JOURNEY_MAIN(TestFastSearch)
#include "tst_contacts_fast_search.moc"
