// The general settings and language pages: the version text, the language marks and their
// change of the whole page's language, and logout's confirmation.
#include "account/settings/language_page.h"
#include "account/settings/settings_page.h"
#include "foundation/app_notifier.h"
#include "foundation/l10n_localizations.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "shell/components/hover_bg.h"
#include "shell/components/list_cell.h"
#include "support/recording_ui.h"
#include "support/test_util.h"

#include <QtTest>

namespace {
// Takes the middle from the widget's size at the time of the click, so the widget must be laid out
// by then.
void click(QWidget *w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}
} // namespace

// The locale lives in the AppNotifier singleton and outlasts a test, so the tests that check text
// or marks set it themselves before building a page.
class TestSettingsPages : public QObject {
    Q_OBJECT

    RecordingUi ui;

private slots:
    void initTestCase()
    {
        // The language test writes the "locale" key; a scratch file keeps that out of the real
        // preferences.
        LocalStorage::useSettingsFile(TestUtil::scratchDir("settings_pages") + "/prefs.ini");
    }

    void versionText_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("build");
        QTest::addColumn<QString>("shown");
        QTest::newRow("release") << "1.2.0"
                                 << "15"
                                 << "1.2.0(15)";
        // An empty build keeps its brackets: "1.0.0" and "" give "1.0.0()".
        QTest::newRow("no build") << "1.0.0"
                                  << ""
                                  << "1.0.0()";
    }

    void versionText()
    {
        QFETCH(QString, version);
        QFETCH(QString, build);
        QFETCH(QString, shown);
        QCOMPARE(SettingsPage::versionText({ { "app_version", version }, { "app_build", build } }),
            shown);
    }

    // Each tap marks its row at once, keeps the page open, and redraws it in that language; the
    // choice is stored for the next start.
    void languageChoice()
    {
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
        LanguagePage page;
        page.resize(420, 500);
        page.show();
        // The rows by index: 0 is zh_CN, 1 is en_US, and 2 follows the system, with an empty
        // string as its choice.
        QTRY_COMPARE(page.rows().size(), 3);
        // Reads the rows afresh on each call, since the page redraws them after a change.
        // Returning a list also catches two rows marked at once.
        const auto marked = [&page] {
            QStringList out;
            for (const auto &[cell, choice] : page.rows())
                if (cell->options().trailing)
                    out << choice;
            return out;
        };
        QCOMPARE(marked(), QStringList { "en_US" });
        click(page.rows().at(0).first->row());
        QTRY_COMPARE(marked(), QStringList { "zh_CN" });
        QCOMPARE(LocalStorage::getString("locale"), QStringLiteral("zh_CN"));
        // Another row than the tapped one, on the page that was already open: the whole page has
        // changed language.
        QCOMPARE(page.rows().at(2).first->title(), QStringLiteral("跟随系统"));
        QCOMPARE(page.windowTitle(), QStringLiteral("语言"));
        TestUtil::grab(&page, "language_page_zh_CN");
        click(page.rows().at(2).first->row());
        // One marked row whose choice is empty, which differs from an empty list, where no row
        // would be marked.
        QTRY_COMPARE(marked(), QStringList { "" });
        // Qt compares null and empty strings as equal, so this holds for a missing key and for an
        // empty value.
        QCOMPARE(LocalStorage::getString("locale"), QString());
        click(page.rows().at(1).first->row());
        QTRY_COMPARE(marked(), QStringList { "en_US" });
        QCOMPARE(page.rows().at(2).first->title(), QStringLiteral("Follow system"));
        TestUtil::grab(&page, "language_page_en_US");
    }

    void settingsRowsAndLogout_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << "en_US";
        QTest::newRow("zh") << "zh_CN";
    }

    void settingsRowsAndLogout()
    {
        QFETCH(QString, locale);
        AppNotifier::instance().setLocaleValue(locale);
        SettingsPage page;
        page.resize(420, 640);
        page.show();
        // Rows are looked up by their English text in both locales, so the argument serves as a
        // key and need not match what is drawn.
        QTRY_VERIFY(page.row("Logout"));
        for (const char *t : { "Language", "Logged in device management", "Software version",
                 "User agreement", "Privacy policy", "Account cancellation" })
            QVERIFY2(page.row(QString::fromLatin1(t)), t);
        TestUtil::grab(&page, "settings_page_" + locale);
        ui.dialogs.clear();
        click(page.row("Logout")->row());
        // Checked without waiting: the dialog must be open by the time the click returns.
        QCOMPARE(ui.openDialogs().size(), 1);
        // lg() runs under the same locale as the page, so the one line covers both languages.
        QCOMPARE(ui.topDialog()->message, lg("Are you sure to exit the current account?"));
        // Answers the dialog so that it does not stay open into the next data row.
        ui.pressCancel();
        AppNotifier::instance().setLocaleValue(QStringLiteral("en_US"));
    }
};

QTEST_MAIN(TestSettingsPages)
#include "tst_gui_settings_pages.moc"
