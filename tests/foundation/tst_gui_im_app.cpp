/*
 * Checks that the root widget registers itself and its navigator globally, reports the first drawn
 * frame, and follows the app's language. The state it works with is static and outlives each
 * ImApp, so tests set what they need first and clear the locale at the end. Locale changes take
 * two steps: store the value, then emit changed().
 */
#include "foundation/app_notifier.h"
#include "foundation/global.h"
#include "foundation/im_app.h"
#include "support/test_util.h"

#include "foundation/my_navigator.h"
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QtTest>

class TestImApp : public QObject {
    Q_OBJECT
private slots:
    void rootViewHoldsTheRootNavigator()
    {
        QWidget window;
        // Owned by the window through its parent, so it is not deleted here.
        auto *app = new ImApp(&window);
        QCOMPARE(ImApp::instance(), app);
        QCOMPARE(Global::navigatorKey().data(), app->navigator());
        QCOMPARE(Global::getContext(), &window);
        app->navigator()->push(
            new QLabel(QStringLiteral("root page")), QStringLiteral("/"), RouteTransition::none);
        QCOMPARE(app->navigator()->depth(), 1);
    }

    void firstFrameMarksTheAppVisible()
    {
        Global::appVisible = false;
        Global::firstFrameRasterized = false;
        ImApp app;
        app.resize(480, 320);
        Global::checkFirstFrame();
        // Three polling periods pass while the widget is still hidden, so a poll that set the flag
        // without a drawn frame would be caught.
        QTest::qWait(3 * Global::firstFramePollMs);
        QVERIFY(!Global::appVisible); // nothing drawn yet
        app.show();
        app.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&app));
        QTRY_VERIFY(Global::firstFrameRasterized);
        QTRY_VERIFY(Global::appVisible);
        TestUtil::grab(&app, QStringLiteral("im_app"));
    }

    void followsTheNotifier()
    {
        ImApp app;
        AppNotifier::setLocaleSilently(QLocale(QLocale::Chinese, QLocale::China));
        // The silent setter does not announce the change, so the signal is sent by hand.
        emit AppNotifier::instance().changed();
        QCOMPARE(app.locale().language(), QLocale::Chinese);
        AppNotifier::setLocaleSilently(QLocale(QLocale::French, QLocale::France));
        emit AppNotifier::instance().changed();
        // French falls back to US English rather than being passed through.
        QCOMPARE(app.locale(), QLocale(QLocale::English, QLocale::UnitedStates));
        AppNotifier::setLocaleSilently(std::nullopt);
    }

    void textFieldMenusFollowTheAppLanguage()
    {
        auto copyText = [] {
            QLineEdit field(QStringLiteral("text"));
            // Copy acts on a selection, so the field is given one.
            field.selectAll();
            std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
            QStringList texts;
            for (QAction *a : menu->actions())
                texts << a->text();
            return texts.join(QLatin1Char('|'));
        };
        // Must exist before changed() is emitted, as it is what reacts to the signal.
        ImApp app;
        AppNotifier::setLocaleSilently(QLocale(QLocale::Chinese, QLocale::China));
        emit AppNotifier::instance().changed();
        QVERIFY2(copyText().contains(QStringLiteral("复制")), qPrintable(copyText()));
        AppNotifier::setLocaleSilently(QLocale(QLocale::English, QLocale::UnitedStates));
        emit AppNotifier::instance().changed();
        QVERIFY2(copyText().contains(QStringLiteral("&Copy")), qPrintable(copyText()));
        AppNotifier::setLocaleSilently(std::nullopt);
    }
};

QTEST_MAIN(TestImApp)
#include "tst_gui_im_app.moc"
