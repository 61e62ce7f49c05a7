// The step from the sign-in page to the home shell in the real window: the window grows to the
// shell's size, and the first frame at that size is the shell in place, never the sign-in page.
#include "foundation/app_router.h"
#include "foundation/global.h"
#include "foundation/my_navigator.h"
#include "shell/app_window_listener.h"
#include "shell/qt_window_manager.h"
#include "shell/tab_page.h"
#include "support/fake_shell_platform.h"

#include <QLabel>
#include <QPointer>
#include <QtTest>

namespace {

// Notes what each watched widget paints, and with which window size.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *window)
        : m_window(window)
    {
    }
    QStringList paints;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *w = static_cast<QWidget *>(watched);
            paints << QStringLiteral("%1 in %2x%3 at %4,%5")
                          .arg(w->objectName())
                          .arg(m_window->width())
                          .arg(m_window->height())
                          .arg(w->x())
                          .arg(w->y());
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

class TestHomeWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // No tabs are needed to see the shell arrive.
        AppRouter::setRouteTable([] {});
        AppRouter::setUp();
    }

    void shellPaintsFirstAtTheGrownSize()
    {
        QStringList log;
        AppWindowListener listener(std::make_unique<QtWindowManager>(),
            [&] { return std::make_unique<FakeTrayIcon>(&log); });
        AppWindowListener::setInstanceForTests(&listener);
        listener.setStartupLog([](const QString &) {});
        listener.init();
        QTRY_VERIFY(listener.isReady());
        QWidget *window = listener.windowManager().window();

        auto *nav = new MyNavigator;
        nav->setRouteFactory([](const QString &name) -> QWidget * {
            if (name == QLatin1String("/"))
                return new TabPage;
            auto *signIn = new QLabel(QStringLiteral("sign in"));
            signIn->setObjectName(QStringLiteral("signIn"));
            signIn->setAutoFillBackground(true);
            return signIn;
        });
        listener.setContentView(nav);
        listener.setLoginWindowSize();
        listener.showWindow();
        nav->pushNamed(QStringLiteral("/pages/login"), RouteTransition::none);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(window->size(), AppWindowListener::loginSize);
        QWidget *signIn = nav->topPage();
        PaintWatch watch(window);
        signIn->installEventFilter(&watch);
        QTest::qWait(50);
        watch.paints.clear();

        Global::userInfo().set({ { QStringLiteral("username"), QStringLiteral("neo") } });
        nav->pushNamedAndRemoveUntil(QStringLiteral("/"), nullptr, RouteTransition::fromBottom);
        auto *shell = qobject_cast<TabPage *>(nav->topPage());
        QVERIFY(shell);
        shell->installEventFilter(&watch);
        QTRY_COMPARE(window->size(), AppWindowListener::defaultSize);
        QTRY_VERIFY(!watch.paints.isEmpty());
        QTest::qWait(50);
        // Every frame at the new size shows the shell where it stays; the sign-in page paints
        // no more.
        const QString grown = QStringLiteral(" in 950x680 ");
        QVERIFY2(!watch.paints.first().startsWith(QStringLiteral("signIn")),
            qPrintable(watch.paints.join(QStringLiteral("; "))));
        for (const QString &p : std::as_const(watch.paints)) {
            if (!p.contains(grown))
                continue;
            QVERIFY2(p == QStringLiteral("tabPage in 950x680 at 0,0"),
                qPrintable(watch.paints.join(QStringLiteral("; "))));
        }
        QVERIFY(window->updatesEnabled());
        Global::userInfo().set({});
        window->hide();
        AppWindowListener::setInstanceForTests(nullptr);
    }
};

QTEST_MAIN(TestHomeWindow)
#include "tst_gui_home_window.moc"
