// The screenshot helper of the tests says when it wrote nothing, so a check of its answer can fail.
#include "support/test_util.h"

#include <QFile>
#include <QImage>
#include <QWidget>
#include <QtTest>

// Calls the helper with and without doubling over widgets painted by a style sheet, then reads the
// file back to compare its size and centre colour.
class TestGuiTestGrab : public QObject {
    Q_OBJECT
private slots:
    void writesOrSaysItDidNot_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("hiDpi");
        QTest::addColumn<bool>("written");
        for (bool hiDpi : { false, true }) {
            // Both passes of the loop add the same three cases, so the suffix keeps the row names
            // apart.
            const char *scale = hiDpi ? " @2x" : "";
            QTest::addRow("a painted widget%s", scale)
                << QSize(120, 80) << QStringLiteral("grab_painted") << hiDpi << true;
            QTest::addRow("a widget of no size%s", scale)
                << QSize(0, 0) << QStringLiteral("grab_empty") << hiDpi << false;
            QTest::addRow("into a folder that does not exist%s", scale)
                << QSize(120, 80) << QStringLiteral("no_such_folder/grab") << hiDpi << false;
        }
    }

    void writesOrSaysItDidNot()
    {
        QFETCH(QSize, size);
        QFETCH(QString, name);
        QFETCH(bool, hiDpi);
        QFETCH(bool, written);
        QWidget w;
        // With this attribute show() lays out and polishes the widget without putting a window on
        // the screen.
        w.setAttribute(Qt::WA_DontShowOnScreen);
        w.setStyleSheet(QStringLiteral("background: #2E7D32;"));
        w.resize(size);
        w.show();
        const QString path = hiDpi ? TestUtil::grabHiDpi(&w, name) : TestUtil::grab(&w, name);
        // An empty path is the helper's answer for "nothing written".
        QCOMPARE(!path.isEmpty(), written);
        if (!written)
            return;
        const QImage image(path);
        // The doubled grab counts in image pixels: 120x80 becomes 240x160.
        QCOMPARE(image.size(), hiDpi ? size * 2 : size);
        QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() / 2)), QColor("#2E7D32"));
        // Reached only when the checks above passed, because a failed QCOMPARE returns from the
        // slot; a faulty image stays on disk.
        QFile::remove(path);
    }
};

QTEST_MAIN(TestGuiTestGrab)
#include "tst_gui_test_grab.moc"
