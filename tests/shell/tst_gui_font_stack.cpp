// The font stack follows the app's language: Chinese text gets the Chinese face first; any other
// language the Latin face first, so a Latin page never maps the Chinese face.
#include "foundation/app_notifier.h"
#include "shell/components/quil_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QTest>

namespace {

// The first face of the stack that this machine has.
QString firstInstalled(const QStringList &families)
{
    for (const QString &f : families)
        if (QFontDatabase::hasFamily(f))
            return f;
    return {};
}

} // namespace

class TstGuiFontStack : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppNotifier::setLocaleSilently(std::nullopt); }
    void orderFollowsTheLanguage_data();
    void orderFollowsTheLanguage();
    void latinPageDrawsWithTheLatinFace();
};

void TstGuiFontStack::orderFollowsTheLanguage_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("first");
    QTest::newRow("Chinese") << "zh_CN"
                             << "Noto Sans CJK SC";
    QTest::newRow("Chinese, Taiwan") << "zh_TW"
                                     << "Noto Sans CJK SC";
    QTest::newRow("English") << "en_US"
                             << "Noto Sans";
    QTest::newRow("German") << "de_DE"
                            << "Noto Sans";
}

void TstGuiFontStack::orderFollowsTheLanguage()
{
    QFETCH(QString, locale);
    QFETCH(QString, first);
    if (!QFontDatabase::hasFamily("Noto Sans CJK SC") || !QFontDatabase::hasFamily("Noto Sans"))
        QSKIP("needs the faces that the install script installs");
    AppNotifier::setLocaleSilently(QLocale(locale));
    const QStringList families = QuilFont::families();
    QCOMPARE(firstInstalled(families), first);
    // Both scripts stay covered, and the colour emoji come between the first face and the other.
    const QString other = first == "Noto Sans" ? "Noto Sans CJK SC" : "Noto Sans";
    QVERIFY(families.indexOf(first) < families.indexOf("Noto Color Emoji"));
    QVERIFY(families.indexOf("Noto Color Emoji") < families.indexOf(other));

    QuilFont::installAppFont();
    QCOMPARE(QApplication::font().families(), families);
    QCOMPARE(QFontInfo(QuilFont::make(14)).family(), first);
}

void TstGuiFontStack::latinPageDrawsWithTheLatinFace()
{
    if (!QFontDatabase::hasFamily("Noto Sans CJK SC") || !QFontDatabase::hasFamily("Noto Sans"))
        QSKIP("needs the faces that the install script installs");
    AppNotifier::setLocaleSilently(QLocale(QLocale::English));
    // A Han glyph still comes from the Chinese face, behind the Latin one.
    const QRawFont han = QRawFont::fromFont(QuilFont::make(14), QFontDatabase::SimplifiedChinese);
    QCOMPARE(han.familyName(), QStringLiteral("Noto Sans CJK SC"));
    const QRawFont latin = QRawFont::fromFont(QuilFont::make(14), QFontDatabase::Latin);
    QCOMPARE(latin.familyName(), QStringLiteral("Noto Sans"));
}

QTEST_MAIN(TstGuiFontStack)
#include "tst_gui_font_stack.moc"
