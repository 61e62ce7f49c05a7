// Grouping of the friend list by initial: where each kind of name goes, its sort key, and the
// order inside a section.
#include "contacts/contact_grouping.h"
#include "platform/pinyin.h"

#include <QtTest>

namespace {
// An invalid QVariant leaves the "name" key out of the map, while a valid one goes in as it is,
// even "" or 42. The "no name" and "empty name" rows therefore hand the grouping different maps.
QVariantMap contact(const QString &id, const QVariant &name)
{
    QVariantMap m { { QStringLiteral("user_id"), id } };
    if (name.isValid())
        m.insert(QStringLiteral("name"), name);
    return m;
}

// Reads the ids in list order, so comparing the result checks the order of the entries as well as
// which ones are there.
QStringList idsOf(const ContactSection &s)
{
    QStringList out;
    for (const ContactEntry &e : s.list)
        out << e.data.value(QStringLiteral("user_id")).toString();
    return out;
}
} // namespace

// QtTest runs the slots in the order they are declared, all in one process, and a character once
// met stays known. No slot ahead of namesToLookUp() may therefore use its two rare characters.
class TestContactGrouping : public QObject {
    Q_OBJECT

private slots:
    void shortPinyin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pinyin");
        QTest::newRow("two characters") << QString::fromUtf8("张三") << "zs";
        QTest::newRow("latin kept") << "alice"
                                    << "alice";
        // Each Chinese character gives one letter and the rest passes through in place: 李 to "l",
        // "a1" unchanged, 王 to "w".
        QTest::newRow("mixed") << QString::fromUtf8("李a1王") << "la1w";
        QTest::newRow("digits") << "123"
                                << "123";
        // The emoji takes two QChars in a QString, a surrogate pair. Both must come through, so
        // three code units go in and three come out.
        QTest::newRow("emoji kept whole") << QString::fromUtf8("😀张") << QString::fromUtf8("😀z");
        QTest::newRow("accented latin kept")
            << QString::fromUtf8("Émile") << QString::fromUtf8("Émile");
        QTest::newRow("empty") << ""
                               << "";
    }
    void shortPinyin()
    {
        QFETCH(QString, text);
        QFETCH(QString, pinyin);
        QCOMPARE(Pinyin::shortPinyin(text), pinyin);
    }

    // Only names with a Chinese character not met before are looked up ahead of grouping; once
    // met, on this thread or a worker's, they are not.
    void namesToLookUp()
    {
        // One unmet character anywhere is enough, and the whole name is returned, Latin part
        // included, not just the character.
        const QString rare = QString::fromUtf8("bob 龘");
        // Outside the Basic Multilingual Plane a character is stored as two surrogates, so a check
        // made one QChar at a time would not recognise it as Chinese.
        const QString beyondTheBasicPlane = QString::fromUtf8("𠀀");
        // Only "g" and "h" qualify. Latin, digits, emoji, accented letters, CJK punctuation, a
        // number and a missing name all need no lookup.
        const QVariantList contacts { contact("a", "alice"), contact("b", "123"),
            contact("c", QString::fromUtf8("😀 5")), contact("d", QString::fromUtf8("Émile")),
            contact("e", QString::fromUtf8("「」、")), contact("f", 42), contact("g", rare),
            contact("h", beyondTheBasicPlane), contact("i", QVariant()) };
        QCOMPARE(
            ContactGrouping::namesToLookUp(contacts), QStringList({ rare, beyondTheBasicPlane }));
        // Looking up the single character drops "bob 龘" from the next result, although that full
        // name was never passed in: what counts as met is the character, not the name.
        Pinyin::shortPinyin(QString::fromUtf8("龘"));
        QCOMPARE(ContactGrouping::namesToLookUp(contacts), QStringList({ beyondTheBasicPlane }));
        // The wait is needed because the lookup may still be running when prepare() returns, and
        // the next line expects its result. The "x " prefix again makes this text differ from the
        // contact's name.
        Pinyin::prepare({ QStringLiteral("x ") + beyondTheBasicPlane }).waitForFinished();
        QCOMPARE(ContactGrouping::namesToLookUp(contacts), QStringList());
    }

    // The name column is a QVariant so that rows can also carry no value at all or a number.
    void sectionOfOneName_data()
    {
        QTest::addColumn<QVariant>("name");
        QTest::addColumn<QString>("initial");
        QTest::addColumn<QString>("key");
        // The initial is the key's first letter in upper case: "zs" goes under "Z".
        QTest::newRow("chinese") << QVariant(QString::fromUtf8("张三")) << "Z"
                                 << "zs";
        QTest::newRow("lower-case latin") << QVariant("alice") << "A"
                                          << "alice";
        // The key keeps the case of the name even though the initial is upper case, which lets
        // case decide the order inside a section.
        QTest::newRow("upper-case latin") << QVariant("Bob") << "B"
                                          << "Bob";
        // A name that does not start with one of the 26 letters gets "#" as its key too, not its
        // own text. All such contacts tie and stay in list order.
        QTest::newRow("digits") << QVariant("123") << "#"
                                << "#";
        QTest::newRow("no name") << QVariant() << "#"
                                 << "#";
        QTest::newRow("empty name") << QVariant("") << "#"
                                    << "#";
        QTest::newRow("name not text") << QVariant(42) << "#"
                                       << "#";
        QTest::newRow("emoji first") << QVariant(QString::fromUtf8("😀Amy")) << "#"
                                     << "#";
        QTest::newRow("emoji after a letter")
            << QVariant(QString::fromUtf8("a😀")) << "A" << QString::fromUtf8("a😀");
        // "É" is not folded to "E": only plain A to Z open a letter section, though shortPinyin()
        // keeps the accented letter.
        QTest::newRow("accented latin") << QVariant(QString::fromUtf8("Émile")) << "#"
                                        << "#";
        // Leading blanks are not trimmed, so the first character is the blank and not "Z".
        QTest::newRow("blank first") << QVariant(" Zed") << "#"
                                     << "#";
    }
    void sectionOfOneName()
    {
        QFETCH(QVariant, name);
        QFETCH(QString, initial);
        QFETCH(QString, key);
        const QList<ContactSection> sections
            = ContactGrouping::group({ contact(QStringLiteral("u1"), name) });
        // A failed QCOMPARE returns from the slot, so at(0) below is reached only when there is a
        // section to read.
        QCOMPARE(sections.size(), 1);
        QCOMPARE(sections.at(0).initial, initial);
        QCOMPARE(sections.at(0).list.at(0).pinyin, key);
        QCOMPARE(sections.at(0).list.at(0).data.value(QStringLiteral("user_id")), QVariant("u1"));
    }

    // Sections come in letter order with "#" last, only the non-empty ones; inside a section,
    // upper case sorts before lower case and equal keys keep the list's order.
    void sectionsAndOrder()
    {
        const QVariantList contacts = {
            contact(QStringLiteral("alice"), QStringLiteral("alice")),
            contact(QStringLiteral("n1"), QStringLiteral("123")),
            contact(QStringLiteral("zs"), QString::fromUtf8("张三")),
            contact(QStringLiteral("adam"), QStringLiteral("Adam")),
            contact(QStringLiteral("none"), QVariant()),
            contact(QStringLiteral("zhao"), QString::fromUtf8("赵")),
            contact(QStringLiteral("alice2"), QStringLiteral("alice")),
            contact(QStringLiteral("bob"), QStringLiteral("bob")),
        };
        const QList<ContactSection> sections = ContactGrouping::group(contacts);
        QCOMPARE(ContactGrouping::initials(sections), QStringList({ "A", "B", "Z", "#" }));
        // "alice" and "alice2" share the key "alice" and keep their input order, which needs a
        // stable sort. "Adam" comes third in the input yet moves to the front.
        QCOMPARE(idsOf(sections.at(0)), QStringList({ "adam", "alice", "alice2" }));
        QCOMPARE(idsOf(sections.at(2)), QStringList({ "zhao", "zs" })); // "z" < "zs"
        // The keys of "123" and of the missing name are both "#", so only their place in the input
        // orders them.
        QCOMPARE(idsOf(sections.at(3)), QStringList({ "n1", "none" }));
    }

    // No contacts means no sections at all, not an empty "#" one.
    void emptyList() { QVERIFY(ContactGrouping::group({}).isEmpty()); }

    // The 26 letters and "#" make 27 entries, so "Z" sits at index 25 and "#" at 26.
    void lettersAreTheAlphabetThenOther()
    {
        const QStringList &l = ContactGrouping::letters();
        QCOMPARE(l.size(), 27);
        QCOMPARE(l.first(), QStringLiteral("A"));
        QCOMPARE(l.at(25), QStringLiteral("Z"));
        QCOMPARE(l.last(), QStringLiteral("#"));
    }
};

// Runs on a QCoreApplication, without a window system. The moc output is included after the class
// because a Q_OBJECT class defined in a .cpp file needs its definition in view there.
QTEST_GUILESS_MAIN(TestContactGrouping)
#include "tst_contact_grouping.moc"
