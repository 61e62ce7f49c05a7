// The Contacts tab's and the search lists' models take a new list as row changes: the rows that
// stay keep their place (a persistent index follows them), only what changed is told, and the
// model never resets.
#include "contacts/contact_grouping.h"
#include "contacts/contact_list_model.h"
#include "contacts/search_result_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QVariantMap contact(const QString &id, const QString &name)
{
    return { { "user_id", id }, { "name", name } };
}

QVariantList contacts(const QList<QVariantMap> &list)
{
    QVariantList out;
    for (const QVariantMap &m : list)
        out << m;
    return out;
}

void show(ContactListModel &model, const QVariantList &list)
{
    model.setSections(ContactGrouping::group(list), int(list.size()));
}

// Each row as it reads: the kind and what it shows.
QStringList shown(const QAbstractItemModel &model)
{
    QStringList out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i, 0);
        out << QStringLiteral("%1:%2:%3")
                   .arg(index.data(ContactListModel::KindRole).toInt())
                   .arg(index.data(ContactListModel::InitialRole).toString(),
                       index.data(Qt::DisplayRole).toString());
    }
    return out;
}

SearchRow item(const QString &title, const QString &keyword = {})
{
    SearchRow r;
    r.title = title;
    r.keyword = keyword;
    r.highlightTitle = true;
    return r;
}

SearchRow caption(const QString &title)
{
    SearchRow r;
    r.kind = SearchRow::Kind::caption;
    r.title = title;
    r.hover = false;
    return r;
}

QStringList titles(const SearchResultModel &model)
{
    QStringList out;
    for (const SearchRow &r : model.rows())
        out << r.title;
    return out;
}

// Every notice a model gives.
struct Notices {
    explicit Notices(QAbstractItemModel *model)
        : resets(model, &QAbstractItemModel::modelReset)
        , inserted(model, &QAbstractItemModel::rowsInserted)
        , removed(model, &QAbstractItemModel::rowsRemoved)
        , moved(model, &QAbstractItemModel::rowsMoved)
        , changed(model, &QAbstractItemModel::dataChanged)
        , layouts(model, &QAbstractItemModel::layoutChanged)
    {
    }
    void clear()
    {
        for (QSignalSpy *s : { &resets, &inserted, &removed, &moved, &changed, &layouts })
            s->clear();
    }
    // The rows named by each notice of `spy` as "first-last".
    static QStringList spans(const QSignalSpy &spy)
    {
        QStringList out;
        for (const QList<QVariant> &args : spy) {
            if (args.at(0).canConvert<QModelIndex>() && args.size() >= 2
                && args.at(1).canConvert<QModelIndex>()
                && args.at(0).toModelIndex().isValid()) // dataChanged(topLeft, bottomRight)
                out << QStringLiteral("%1-%2")
                           .arg(args.at(0).toModelIndex().row())
                           .arg(args.at(1).toModelIndex().row());
            else // rowsInserted/Removed(parent, first, last)
                out << QStringLiteral("%1-%2").arg(args.at(1).toInt()).arg(args.at(2).toInt());
        }
        return out;
    }
    QSignalSpy resets, inserted, removed, moved, changed, layouts;
};

} // namespace

class TestListModelChanges : public QObject {
    Q_OBJECT

private slots:
    void contactListAppliesRowChanges()
    {
        ContactListModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QVariantMap anna = contact("a1", "Anna"), abel = contact("a2", "Abel"),
                          bob = contact("b1", "Bob"), cleo = contact("c1", "Cleo");
        show(model, contacts({ anna, abel, bob }));
        // groups, blacklist, A, Abel, Anna, B, Bob, footer
        QCOMPARE(model.rowCount(), 8);
        const QPersistentModelIndex heldBob = model.index(6);
        QCOMPARE(heldBob.data().toString(), QStringLiteral("Bob"));
        Notices n(&model);

        // A new friend in a new section: its header and row come in, the footer's count
        // changes; nothing else is told.
        show(model, contacts({ anna, abel, bob, cleo }));
        QCOMPARE(Notices::spans(n.inserted), QStringList { "7-8" });
        QCOMPARE(Notices::spans(n.changed), QStringList { "9-9" });
        QCOMPARE(n.removed.count(), 0);
        QCOMPARE(model.index(9).data(ContactListModel::KindRole).toInt(),
            int(ContactListModel::Kind::footer));
        QCOMPARE(model.contactCount(), 4);
        QCOMPARE(heldBob.row(), 6);

        // The same list again tells nothing.
        n.clear();
        show(model, contacts({ anna, abel, bob, cleo }));
        QCOMPARE(n.inserted.count() + n.removed.count() + n.moved.count() + n.changed.count()
                + n.layouts.count(),
            0);

        // A rename within its section moves the row and repaints it; a friend gone takes its
        // header along when the section empties.
        n.clear();
        show(model, contacts({ contact("a1", "Aaron"), abel, cleo }));
        QCOMPARE(n.moved.count(), 1);
        QCOMPARE(Notices::spans(n.removed), QStringList { "5-6" });
        QVERIFY(!heldBob.isValid());
        QVERIFY(Notices::spans(n.changed).contains("3-3"));

        // After every step the rows read as those of a model built afresh.
        ContactListModel fresh;
        show(fresh, contacts({ contact("a1", "Aaron"), abel, cleo }));
        QCOMPARE(shown(model), shown(fresh));
        QCOMPARE(model.headerRowOf(2), fresh.headerRowOf(2));
        QCOMPARE(model.itemOfRow(5), 2);

        // Everyone gone: the top rows and the footer stay.
        show(model, {});
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(n.resets.count(), 0);
    }

    void searchRowsApplyRowChanges()
    {
        SearchResultModel model;
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setRows({ caption("Contacts"), item("Alice", "a"), item("Alan", "a"),
            caption("Group chats"), item("Alpha club", "a") });
        const QPersistentModelIndex heldAlan = model.index(2);
        Notices n(&model);

        // A longer keyword that still finds the same rows repaints them in place.
        model.setRows({ caption("Contacts"), item("Alice", "al"), item("Alan", "al"),
            caption("Group chats"), item("Alpha club", "al") });
        QCOMPARE(Notices::spans(n.changed), (QStringList { "1-2", "4-4" }));
        QCOMPARE(n.inserted.count() + n.removed.count() + n.moved.count(), 0);
        QCOMPARE(model.rowAt(1).keyword, QStringLiteral("al"));

        // Fewer results: only the rows gone are removed; the caption of an emptied section too.
        n.clear();
        model.setRows({ caption("Contacts"), item("Alan", "ala") });
        QCOMPARE(Notices::spans(n.removed), (QStringList { "3-4", "1-1" }));
        QCOMPARE(heldAlan.row(), 1);
        QCOMPARE(titles(model), (QStringList { "Contacts", "Alan" }));

        // A page appended before the footer, then the first page again: the footer stays one
        // row whatever it says, the appended rows go.
        model.setFooter("Loading...");
        model.appendRows({ item("Alana"), item("Alan") });
        QCOMPARE(
            titles(model), (QStringList { "Contacts", "Alan", "Alana", "Alan", "Loading..." }));
        model.setFooter("No more");
        n.clear();
        QList<SearchRow> again { caption("Contacts"), item("Alan", "ala") };
        SearchRow footer;
        footer.kind = SearchRow::Kind::footer;
        footer.title = "No more";
        footer.hover = false;
        again.append(footer);
        model.setRows(again);
        QCOMPARE(Notices::spans(n.removed), QStringList { "2-3" });
        QCOMPARE(n.inserted.count(), 0);
        QCOMPARE(model.footerText(), QStringLiteral("No more"));

        // A whole new order of many rows is one layout change; held rows follow.
        QList<SearchRow> many;
        for (int i = 0; i < 200; ++i)
            many.append(item(QStringLiteral("Row %1").arg(i)));
        model.setRows(many);
        const QPersistentModelIndex first = model.index(0);
        n.clear();
        std::reverse(many.begin(), many.end());
        many.insert(100, item("New in the middle"));
        model.setRows(many);
        QCOMPARE(n.layouts.count(), 1);
        QCOMPARE(n.inserted.count(), 1);
        QCOMPARE(model.rowAt(0).title, QStringLiteral("Row 199"));
        QCOMPARE(model.rowAt(100).title, QStringLiteral("New in the middle"));
        QCOMPARE(first.row(), 200);
        QCOMPARE(first.data().toString(), QStringLiteral("Row 0"));
        QCOMPARE(titles(model).size(), 201);
        QCOMPARE(n.resets.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestListModelChanges)
#include "tst_list_model_changes.moc"
