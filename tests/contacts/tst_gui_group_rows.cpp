// The painted rows of the group list and the members' manage list: their heights by badge, the
// hover ground, the check mark's place, and a changed member told as one changed row.
#include "contacts/group/group_rows.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "shell/components/full_list_view.h"
#include "support/test_util.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

namespace {

QVariantMap group(const QString &id, const QVariantMap &flags = {})
{
    QVariantMap m { { "group_id", id }, { "title", "Group " + id }, { "name", "Group " + id } };
    m.insert(flags);
    return m;
}

QVariantMap member(const QString &id, const QVariantMap &flags = {})
{
    QVariantMap m { { "user_id", id }, { "name", "Member " + id } };
    m.insert(flags);
    return m;
}

QImage paintRow(const GroupRowModel &model, int row, QStyle::State state = {})
{
    GroupRowDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 400, delegate.sizeHint(option, model.index(row)).height());
    option.state = state;
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    delegate.paint(&p, option, model.index(row));
    return image;
}

} // namespace

class TestGuiGroupRows : public QObject {
    Q_OBJECT

private slots:
    // A fixed application face, so the heights below do not follow the machine's default one.
    void initTestCase() { QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"))); }

    // A group row is as tall as its column (the title, a badge when there is one, the gap and
    // the divider); a member row has one height. The heights are those of the rows' old layouts.
    void heights_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QVariantMap>("item");
        QTest::addColumn<int>("height");
        QTest::addColumn<QStringList>("badges");
        const int g = int(GroupRowModel::Shape::group), m = int(GroupRowModel::Shape::member);
        QTest::newRow("plain group") << g << group("1") << 41 << QStringList();
        QTest::newRow("created group") << g << group("1", { { "is_creator", true } }) << 57
                                       << QStringList { lg("The group chat I created") };
        QTest::newRow("managed group") << g << group("1", { { "is_admin", true } }) << 55
                                       << QStringList { lg("The group chat I manage") };
        QTest::newRow("plain member") << m << member("1") << 60 << QStringList();
        QTest::newRow("muted creator")
            << m
            << member("1", { { "is_creator", true }, { "is_admin", true }, { "stop_chat", true } })
            << 60 << QStringList { lg("Group chat creator"), lg("No speech allowed") };
    }
    void heights()
    {
        QFETCH(int, shape);
        QFETCH(QVariantMap, item);
        QFETCH(int, height);
        QFETCH(QStringList, badges);
        GroupRowModel model { GroupRowModel::Shape(shape) };
        model.setItems({ { item, MapRow::Check::none } });
        GroupRowDelegate delegate;
        QCOMPARE(delegate.sizeHint(QStyleOptionViewItem(), model.index(0)).height(), height);
        QCOMPARE(model.index(0).data(GroupRowModel::BadgesRole).toStringList(), badges);
        QCOMPARE(model.index(0).data(Qt::ToolTipRole).toString(), item.value("name").toString());
    }

    void groundAndCheckMark()
    {
        GroupRowModel model { GroupRowModel::Shape::member };
        model.setItems(
            { { member("1"), MapRow::Check::none }, { member("2"), MapRow::Check::on } });
        const AppTheme &theme = AppTheme::current();
        QCOMPARE(QColor(paintRow(model, 0).pixel(2, 2)), theme.canvas);
        QCOMPARE(QColor(paintRow(model, 0, QStyle::State_MouseOver).pixel(2, 2)), theme.highlight);
        // A check row never lights; its mark stands in front of the avatar, which moves right.
        const QImage checked = paintRow(model, 1, QStyle::State_MouseOver);
        QVERIFY(QColor(checked.pixel(200, 2)) == theme.canvas);
        const QImage plain = paintRow(model, 0);
        const auto inked = [](const QImage &image, int x) {
            return QColor(image.pixel(x, 30)) != QColor(Qt::white)
                && image.pixelColor(x, 30).alpha() > 0;
        };
        QVERIFY(inked(checked, 24)); // the mark
        QVERIFY(!inked(plain, 10));
        QVERIFY(inked(plain, 35)); // the avatar, at the padding
        QVERIFY(inked(checked, 68)); // the avatar after the mark
    }

    // A member's flag or a tick repaints that row only; the view keeps its rows.
    void changesAreRowNotices()
    {
        GroupRowModel model { GroupRowModel::Shape::member };
        QAbstractItemModelTester tester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QList<MapRow> three { { member("1"), MapRow::Check::none },
            { member("2"), MapRow::Check::none }, { member("3"), MapRow::Check::none } };
        model.setItems(three);
        // The view is as tall as its rows, also when the delegate comes after the model.
        FullListView view;
        view.setModel(&model);
        view.setItemDelegate(new GroupRowDelegate(&view));
        view.resize(400, view.height());
        view.show();
        QTRY_COMPARE(view.height(), 180);
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QList<MapRow> next = three;
        next[1].item.insert("stop_chat", true);
        model.setItems(next);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 1);
        QCOMPARE(model.index(1).data(GroupRowModel::BadgesRole).toStringList(),
            QStringList { lg("No speech allowed") });
        next.removeAt(0);
        model.setItems(next);
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model.rowOf("3"), 1);
        QCOMPARE(model.rowOf("1"), -1);
        QCOMPARE(view.height(), 120);
        QCOMPARE(resets.count(), 0);
    }
};

QTEST_MAIN(TestGuiGroupRows)
#include "tst_gui_group_rows.moc"
