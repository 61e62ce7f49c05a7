// The first Contacts list of a process, before anything has built the pinyin transliterator: it
// never builds it, nor looks a new character up, on the UI thread. Latin names group at once;
// Chinese ones once a worker has built the transliterator and looked their characters up, with
// the contacts of that moment. The cases run in order in one fresh process.
#include "contacts/contact_list.h"
#include "contacts/contact_list_model.h"
#include "foundation/global.h"
#include "platform/pinyin.h"

#include <QtTest>

#include <memory>

namespace {
QVariantList named(const QStringList &names)
{
    QVariantList list;
    for (const QString &n : names)
        list << QVariantMap { { "user_id", n }, { "name", n }, { "username", n },
            { "user_nick", "" }, { "avatar", "" }, { "phone", "" } };
    return list;
}
} // namespace

class TestGuiContactListFirstGrouping : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(!Pinyin::isReady()); }
    void cleanup() { Global::contactList().set({}); }

    void latinNamesGroupAtOnceWithoutTheTransliterator()
    {
        Global::contactList().set(named({ "bob", "alice", "123" }));
        ContactList list;
        QCOMPARE(list.indexLetters(), QStringList({ "A", "B", "#" }));
        QCOMPARE(list.model()->contactCount(), 3);
        QVERIFY(!Pinyin::isReady());
    }

    void chineseNamesGroupOnceTheTransliteratorIsBuiltElsewhere()
    {
        Global::contactList().set(named({ QString::fromUtf8("张三"), "alice" }));
        auto list = std::make_unique<ContactList>();
        list->resize(420, 600);
        list->show();
        // Nothing was grouped on this thread: the answer comes through the event loop.
        QCOMPARE(list->model()->contactCount(), 0);
        // The contacts change while it is built: the list groups the newer ones.
        Global::contactList().set(
            named({ QString::fromUtf8("李四"), QString::fromUtf8("王五"), "bob" }));
        QCOMPARE(list->model()->contactCount(), 0);
        QTRY_VERIFY(Pinyin::isReady());
        QTRY_COMPARE(list->indexLetters(), QStringList({ "B", "L", "W" }));
        QCOMPARE(list->model()->contactCount(), 3);
        // Names of characters met before group at once; a new character is looked up elsewhere.
        Global::contactList().set(named({ QString::fromUtf8("王四"), "amy" }));
        QCOMPARE(list->indexLetters(), QStringList({ "A", "W" }));
        Global::contactList().set(named({ QString::fromUtf8("赵六") }));
        QCOMPARE(list->indexLetters(), QStringList({ "A", "W" }));
        QTRY_COMPARE(list->indexLetters(), QStringList({ "Z" }));
    }
};

QTEST_MAIN(TestGuiContactListFirstGrouping)
#include "tst_gui_contact_list_first_grouping.moc"
