/*
 * Checks two ways of turning a stored time string into a short label. The conversation list form
 * moves from "Just" through minutes, clock time and "Yesterday" to a date as the time gets older.
 * The message list form always keeps the clock time and puts a day or date before it when the day
 * is not today. In both, text that is not a valid date and time gives an empty label.
 */
#include "foundation/time_format.h"

#include <QtTest>

// Every case reads against one fixed "now", so none depends on the clock.
class TestTimeFormat : public QObject {
    Q_OBJECT
    const QDateTime now { QDate(2024, 5, 7), QTime(10, 30, 0) };
    // Twenty minutes past midnight, so that 30 minutes earlier falls on the previous day.
    const QDateTime justAfterMidnight { QDate(2024, 5, 7), QTime(0, 20, 0) };

private slots:
    void conversationList_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("59 s ago") << now << "2024-05-07 10:29:01"
                                  << "Just";
        QTest::newRow("in the future") << now << "2024-05-07 11:00:00"
                                       << "Just";
        // The first whole minute: 10:30:00 less 10:29:00 is exactly 60 s. The plural is kept even
        // for 1.
        QTest::newRow("60 s ago") << now << "2024-05-07 10:29:00"
                                  << "1 minutes ago";
        // Minutes are rounded down: 3599 s is 59 whole minutes.
        QTest::newRow("59 min 59 s ago") << now << "2024-05-07 09:30:01"
                                         << "59 minutes ago";
        QTest::newRow("61 min ago, today") << now << "2024-05-07 09:29:00"
                                           << "09:29";
        // Under an hour, the minute count wins over "Yesterday", although the date has changed.
        QTest::newRow("across midnight, 30 min") << justAfterMidnight << "2024-05-06 23:50:00"
                                                 << "30 minutes ago";
        QTest::newRow("yesterday") << now << "2024-05-06 08:05:00"
                                   << "Yesterday 08:05";
        QTest::newRow("this year") << now << "2024-01-03 08:05:00"
                                   << "1/3";
        // The calendar year decides, not the distance: barely four months back, yet the year is
        // shown.
        QTest::newRow("last year") << now << "2023-12-31 23:00:00"
                                   << "12/31/2023";
        QTest::newRow("empty") << now << ""
                               << "";
        QTest::newRow("never") << now << "0000-00-00 00:00:00"
                               << "";
        QTest::newRow("garbage") << now << "not a time"
                                 << "";
        QTest::newRow("ISO with T") << now << "2024-05-07T10:29:30"
                                    << "Just";
    }

    void conversationList()
    {
        QFETCH(QDateTime, at);
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(quilFormatTime(time, at), expected);
    }

    void messageList_data()
    {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        // One second old, and still a clock time rather than "Just".
        QTest::newRow("seconds ago") << "2024-05-07 10:29:59"
                                     << "10:29";
        QTest::newRow("earlier today") << "2024-05-07 00:00:00"
                                       << "00:00";
        QTest::newRow("yesterday") << "2024-05-06 23:59:59"
                                   << "Yesterday 23:59";
        QTest::newRow("this year") << "2024-02-29 07:08:00"
                                   << "2/29 07:08";
        QTest::newRow("last year") << "2023-05-07 10:30:00"
                                   << "5/7/2023 10:30";
        QTest::newRow("never") << "0000-00-00 00:00:00"
                               << "";
        // The shape is right but month 13 and hour 99 do not exist, so the values are checked as
        // well as the pattern.
        QTest::newRow("garbage") << "2024-13-45 99:99:99"
                                 << "";
    }

    void messageList()
    {
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(quilFormatTime2(time, now), expected);
    }
};

QTEST_GUILESS_MAIN(TestTimeFormat)
#include "tst_time_format.moc"
