// Lookup, argument filling and the choice of the display language.
#include "foundation/app_notifier.h"
#include "foundation/global.h"
#include "foundation/l10n_catalog.h"
#include "foundation/l10n_localizations.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "support/test_util.h"

#include <QtTest>

namespace {
const QString zh = QStringLiteral("zh_CN");
const QString en = QStringLiteral("en_US");
} // namespace

// The language state here is global to the process: the registered catalogs, the current catalog
// name, the locale held by AppNotifier and the stored preference. Qt Test runs init() before each
// slot and each data row, so a slot starts with no catalog registered and must bring about,
// directly or through AppNotifier, whatever registration it relies on.
class TestLg : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // setLocaleValue() stores the preference, as displayLanguage() reads back, so the settings
        // go to a scratch file before any slot runs.
        LocalStorage::useSettingsFile(
            TestUtil::scratchDir(QStringLiteral("lg")) + QStringLiteral("/prefs.ini"));
    }

    void init()
    {
        MessageCatalogService::resetForTesting();
        // A fixed French system keeps the machine's own language out of the results. French has no
        // catalog, so a slot that sets no language cannot get Chinese texts by accident.
        overrideSystemLocaleForTesting(QLocale(QLocale::French, QLocale::France));
        AppNotifier::setLocaleSilently(std::nullopt);
    }

    void cleanupTestCase() { overrideSystemLocaleForTesting(std::nullopt); }

    void lookup_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("key");
        QTest::addColumn<LgArgs>("args");
        QTest::addColumn<QString>("expected");

        // The numbers are plain integers and are filled in without padding: month 5 gives "5", not
        // "05".
        const LgArgs date { { QStringLiteral("year"), 2024 }, { QStringLiteral("month"), 5 },
            { QStringLiteral("day"), 7 } };
        // Serves as the key and also as the expected Chinese result, since a key without an entry
        // is returned as it is.
        const QString groupRename = QStringLiteral("%name% 修改群聊名称为 %value%");

        QTest::newRow("zh translated") << zh << "Network anomaly" << LgArgs {} << "网络异常";
        QTest::newRow("en without entry shows key")
            << en << "Network anomaly" << LgArgs {} << "Network anomaly";
        QTest::newRow("en override") << en << "Just" << LgArgs {} << "Just now";
        QTest::newRow("zh just") << zh << "Just" << LgArgs {} << "刚刚";
        QTest::newRow("en date") << en << "%month%/%day%/%year%" << date << "5/7/2024";
        QTest::newRow("zh date reorders") << zh << "%month%/%day%/%year%" << date << "2024年5月7日";
        // Some keys are themselves Chinese. The Chinese catalog has no entry for them, so the key
        // is shown, while the English catalog translates them.
        QTest::newRow("zh chinese server text unchanged")
            << zh << "%name% 创建了群聊" << LgArgs {} << "%name% 创建了群聊";
        QTest::newRow("en chinese server text translated")
            << en << "%name% 创建了群聊" << LgArgs {} << "%name% created a group chat";
        QTest::newRow("en rename tip keeps placeholders")
            << en << groupRename << LgArgs {}
            << "%name% changed the group chat name to \"%value%\"";
        QTest::newRow("zh rename tip unchanged") << zh << groupRename << LgArgs {} << groupRename;
        QTest::newRow("en switch word") << en << "开启" << LgArgs {} << "switch on";
        QTest::newRow("zh OK in neither") << zh << "OK" << LgArgs {} << "OK";
        QTest::newRow("en OK in neither") << en << "OK" << LgArgs {} << "OK";
        // A placeholder is left standing when no argument names it, whether the text came from the
        // key or, as in the next row, from a catalog.
        QTest::newRow("missing argument stays")
            << en << "Call %phone%" << LgArgs {} << "Call %phone%";
        QTest::newRow("zh missing argument stays")
            << zh << "Call %phone%" << LgArgs {} << "拨打 %phone%";
        QTest::newRow("null value")
            << en << "Call %phone%" << LgArgs { { QStringLiteral("phone"), QVariant() } }
            << "Call null";
        // QString() inside a QVariant is still a string value, unlike the invalid QVariant() of
        // the row before, so it fills in as nothing instead of as "null".
        QTest::newRow("empty text value is not null")
            << en << "Call %phone%" << LgArgs { { QStringLiteral("phone"), QString() } } << "Call ";
        // Arguments are applied one after another to the whole text, in list order. Filling a
        // first turns "%a%-%b%" into "%b%-%b%", and filling b then replaces both, giving "x-x".
        QTest::newRow("later argument fills earlier value")
            << en << "%a%-%b%"
            << LgArgs { { QStringLiteral("a"), QStringLiteral("%b%") },
                   { QStringLiteral("b"), QStringLiteral("x") } }
            << "x-x";
        // The same pair the other way round: b gives "%a%-x", then a puts in "%b%", which stays
        // because b has already been applied. LgArgs therefore has to keep its order; a sorted map
        // would make both rows give the same result.
        QTest::newRow("order matters: earlier argument is done")
            << en << "%a%-%b%"
            << LgArgs { { QStringLiteral("b"), QStringLiteral("x") },
                   { QStringLiteral("a"), QStringLiteral("%b%") } }
            << "%b%-x";
        QTest::newRow("every occurrence replaced")
            << en << "%n%+%n%" << LgArgs { { QStringLiteral("n"), 3 } } << "3+3";
        // The argument x has no placeholder in the text and is ignored without an error.
        QTest::newRow("argument without placeholder")
            << zh << "%n% days ago"
            << LgArgs { { QStringLiteral("n"), 2 }, { QStringLiteral("x"), 9 } } << "2 天前";
        // A value may hold characters that a pattern replacement could read as group references;
        // they have to arrive as typed.
        QTest::newRow("literal, no pattern characters")
            << en << "Call %phone%"
            << LgArgs { { QStringLiteral("phone"), QStringLiteral("$1\\0") } } << "Call $1\\0";
        QTest::newRow("decimal number")
            << en << "%num% members" << LgArgs { { QStringLiteral("num"), 2.5 } } << "2.5 members";
        QTest::newRow("zh repeated key") << zh << "Load failed" << LgArgs {} << "加载失败";
        QTest::newRow("zh other repeated key") << zh << "Send failed" << LgArgs {} << "发送失败";
        // Two keys that differ only in the case of one letter have different translations, so a
        // lookup must not fold case.
        QTest::newRow("zh case counts upper") << zh << "Clear Message" << LgArgs {} << "清空消息";
        QTest::newRow("zh case counts lower") << zh << "Clear message" << LgArgs {} << "清空记录";
        QTest::newRow("en case upper shows key")
            << en << "Clear Message" << LgArgs {} << "Clear Message";
        // The blank at the end belongs to the key. Trimming keys in the catalog or at the call
        // would turn this hit into the miss of the next row.
        QTest::newRow("zh key ending in blank")
            << zh << "I have read and agree to the " << LgArgs {} << "我已阅读并同意";
        QTest::newRow("zh same words without blank")
            << zh << "I have read and agree to the" << LgArgs {} << "I have read and agree to the";
        QTest::newRow("zh inner quotes") << zh << "Please grant Corvalin message push permission"
                                         << LgArgs {} << "请授权\"澄屿\"消息推送权限";
        // The English text ends in the single ellipsis character, whereas the next row keeps three
        // separate dots.
        QTest::newRow("en ellipsis character")
            << en << "Loading more" << LgArgs {} << "Loading more…";
        QTest::newRow("en three dots stay")
            << en << "Publishing..." << LgArgs {} << "Publishing...";
        QTest::newRow("zh product") << zh << "Corvalin" << LgArgs {} << "澄屿";
        QTest::newRow("en product shows key") << en << "Corvalin" << LgArgs {} << "Corvalin";
        QTest::newRow("en online shows key") << en << "Online" << LgArgs {} << "Online";
        QTest::newRow("zh supplied text") << zh << "Cancel topping" << LgArgs {} << "取消置顶";
    }

    void lookup()
    {
        QFETCH(QString, locale);
        QFETCH(QString, key);
        QFETCH(LgArgs, args);
        QFETCH(QString, expected);
        // init() has cleared the catalogs, so this call must both select the language and register
        // its catalog before lg() can find anything.
        AppNotifier::instance().setLocaleValue(locale);
        QCOMPARE(lg(key, args), expected);
    }

    void displayLanguage_data()
    {
        QTest::addColumn<QString>("preference");
        QTest::addColumn<QLocale>("system");
        QTest::addColumn<QString>("expected"); // lg("Network anomaly")
        QTest::addColumn<QString>("language"); // Global::getSystemLanguage()

        const QLocale chinese(QLocale::Chinese, QLocale::China);
        QTest::newRow("en_US on a Chinese system") << en << chinese << "Network anomaly"
                                                   << "en";
        QTest::newRow("zh_CN on a French system")
            << zh << QLocale(QLocale::French, QLocale::France) << "网络异常"
            << "zh";
        // An empty preference means that the language follows the system.
        QTest::newRow("system Chinese") << QString() << chinese << "网络异常"
                                        << "zh";
        // The system locale is matched by language alone, so Taiwan gets the zh_CN texts. Loading
        // zh_TW by name, as in unknownCatalogName(), has no such fallback.
        QTest::newRow("system Chinese of Taiwan")
            << QString() << QLocale(QLocale::Chinese, QLocale::Taiwan) << "网络异常"
            << "zh";
        // A system language that is neither Chinese nor English ends up as English, for the texts
        // and for the language code alike.
        QTest::newRow("system French")
            << QString() << QLocale(QLocale::French, QLocale::France) << "Network anomaly"
            << "en";
        QTest::newRow("system Japanese")
            << QString() << QLocale(QLocale::Japanese, QLocale::Japan) << "Network anomaly"
            << "en";
        QTest::newRow("system C") << QString() << QLocale::c() << "Network anomaly"
                                  << "en";
    }

    void displayLanguage()
    {
        QFETCH(QString, preference);
        QFETCH(QLocale, system);
        QFETCH(QString, expected);
        QFETCH(QString, language);
        // The system locale is replaced before the preference is applied, so that an empty
        // preference is resolved against the row's system.
        overrideSystemLocaleForTesting(system);
        AppNotifier::instance().setLocaleValue(preference);
        QCOMPARE(lg(QStringLiteral("Network anomaly")), expected);
        QCOMPARE(Global::getSystemLanguage(), language);
        // What is stored is the preference itself, not the language it led to: on a Chinese system
        // with no preference the stored text stays empty and does not become "zh_CN".
        QCOMPARE(LocalStorage::getString(QStringLiteral("locale")), preference);
    }

    void startupRestoreNeedsSync()
    {
        // Before the start-up sync every key shows itself, whatever the language.
        AppNotifier::setLocaleSilently(QLocale(zh));
        // The silent setter changes the locale without registering a catalog, so the lookup falls
        // back to the key.
        QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        MessageCatalogService::setCurrentName(zh); // a name alone registers nothing
        QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("Cancel"));
        // This call takes the locale that was set silently, registers its catalog and makes its
        // name current. Start-up code that restores a language silently needs it before texts are
        // shown.
        syncIntlLocaleFromGlobal();
        QCOMPARE(MessageCatalogService::currentName(), zh);
        QCOMPARE(lg(QStringLiteral("Cancel")), QStringLiteral("取消"));
    }

    void listenersReadTheNewLanguage()
    {
        // Starts from English so that the later switch to Chinese is a real change; neither
        // listener is attached yet, so this call adds nothing to the list.
        AppNotifier::instance().setLocaleValue(en);
        QStringList seen;
        // The connection ends when ctx is destroyed. As ctx is declared after the list, it goes
        // first and the lambda cannot be called with a dead reference.
        QObject ctx;
        connect(&AppNotifier::instance(), &AppNotifier::changed, &ctx,
            [&] { seen << lg(QStringLiteral("Message")); });
        // A page listener is not tied to ctx. It is removed by its id below, because it too refers
        // to a local variable and AppNotifier outlives this slot.
        const int id = AppNotifier::addPageListener([&] { seen << lg(QStringLiteral("Me")); });
        AppNotifier::instance().setLocaleValue(zh);
        AppNotifier::removePageListener(id);
        // Both texts are Chinese, so the new catalog is in force before anyone is told. The order
        // also shows that the signal's receiver ran before the page listener, once each.
        QCOMPARE(seen, (QStringList { QStringLiteral("消息"), QStringLiteral("我") }));
    }

    void unsetNameMeansEnglish()
    {
        // With no name set the service answers en_US, although init() has left no catalog
        // registered.
        QCOMPARE(MessageCatalogService::currentName(), en);
        // Registering a catalog does not make it current: Chinese is registered first, yet the
        // lookup below gives "Just now" and not the Chinese text.
        QVERIFY(MessagesAll::initializeMessages(zh));
        QVERIFY(MessagesAll::initializeMessages(en));
        QCOMPARE(lg(QStringLiteral("Just")), QStringLiteral("Just now"));
    }

    void unknownCatalogName()
    {
        QVERIFY(!MessagesAll::initializeMessages(QStringLiteral("fr_FR")));
        QVERIFY(!MessageCatalogService::isRegistered(QStringLiteral("fr_FR")));
        QCOMPARE(lg(QStringLiteral("Just")), QStringLiteral("Just")); // still nothing registered

        // A locale without a catalog becomes current all the same: keys show themselves.
        QuilLocalizations::load(QLocale(zh));
        // Unlike initializeMessages(), load() registers the catalog and also makes its name
        // current.
        QCOMPARE(lg(QStringLiteral("Just")), QStringLiteral("刚刚"));
        const QuilLocalizations texts
            = QuilLocalizations::load(QLocale(QLocale::Chinese, QLocale::Taiwan));
        // The name stays zh_TW and is not replaced by the related zh_CN, even though that catalog
        // is registered by now.
        QCOMPARE(MessageCatalogService::currentName(), QStringLiteral("zh_TW"));
        QCOMPARE(texts.message(), QStringLiteral("Message"));
        QuilLocalizations::load(QLocale(zh));
        // lang() follows the catalog that is current at the moment, so it gives Chinese again
        // after the reload.
        QCOMPARE(lang().message(), QStringLiteral("消息"));
        QCOMPARE(lang().corvalin(), QStringLiteral("澄屿"));
    }

    void canonicalNames_data()
    {
        // The dash becomes an underscore and a two-letter region is put in capitals. A longer
        // second part keeps its case, so "zh-Hans" gives "zh_Hans" and not "zh_HANS".
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("dash and lower region") << "zh-cn"
                                               << "zh_CN";
        QTest::newRow("underscore lower region") << "en_us"
                                                 << "en_US";
        QTest::newRow("already canonical") << "zh_CN"
                                           << "zh_CN";
        QTest::newRow("language alone") << "zh"
                                        << "zh";
        QTest::newRow("numeric region") << "es-419"
                                        << "es_419";
        QTest::newRow("long second part kept") << "zh-Hans"
                                               << "zh_Hans";
    }

    void canonicalNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, canonical);
        QCOMPARE(MessageCatalogService::canonicalizedName(name), canonical);
    }

    void nameResolvedThroughCanonicalForm()
    {
        QVERIFY(MessagesAll::initializeMessages(QStringLiteral("zh-cn")));
        // The catalog is asked for as "zh-cn" but filed under its canonical name, which is the one
        // later lookups use.
        QVERIFY(MessageCatalogService::isRegistered(zh));
        MessageCatalogService::setCurrentName(zh);
        QCOMPARE(lg(QStringLiteral("Tip")), QStringLiteral("提示"));
    }

    void registrationAfterLookupIsSeen()
    {
        MessageCatalogService::setCurrentName(zh);
        // This miss comes before the registration on purpose. If lg() or the service remembered
        // it, the same lookup below would still give the key.
        QCOMPARE(lg(QStringLiteral("Tip")), QStringLiteral("Tip"));
        QVERIFY(MessagesAll::initializeMessages(zh));
        QCOMPARE(lg(QStringLiteral("Tip")), QStringLiteral("提示"));
    }

    void delegateSupportsTwoLanguages()
    {
        // Support is decided by language and not by region: Taiwan and the United Kingdom are
        // accepted although neither has a catalog of its own.
        QVERIFY(QuilLocalizationsDelegate::isSupported(QLocale(QLocale::Chinese, QLocale::Taiwan)));
        QVERIFY(QuilLocalizationsDelegate::isSupported(
            QLocale(QLocale::English, QLocale::UnitedKingdom)));
        QVERIFY(!QuilLocalizationsDelegate::isSupported(QLocale(QLocale::French, QLocale::France)));
    }
};

QTEST_GUILESS_MAIN(TestLg)
#include "tst_lg.moc"
