#include "shell/components/quil_font.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/emoji_runs.h"

#include <QApplication>

namespace {

// Chinese text wants its own face first, for its metrics and its Latin; any other language gets
// the desktop's Latin face first, as the desktops order their own fonts by language, and Han
// glyphs from the Chinese face after it. A Latin page then never maps the large Chinese face.
bool chineseFirst()
{
    return AppNotifier::locale().value_or(QLocale::system()).language() == QLocale::Chinese;
}

} // namespace

const QStringList &QuilFont::families()
{
    // First the faces of Windows, then those of the Linux desktops; Qt falls back per glyph.
    static const QStringList chinese = EmojiRuns::withColourFaces({ QStringLiteral("Segoe UI"),
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC"),
        QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans") });
    static const QStringList latin = EmojiRuns::withColourFaces({ QStringLiteral("Segoe UI"),
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
        QStringLiteral("Noto Sans CJK SC") });
    return chineseFirst() ? chinese : latin;
}

QFont QuilFont::make(qreal pixelSize, int weight)
{
    QFont font;
    font.setFamilies(families());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QFont QuilFont::fromStyle(const TextStyle &style)
{
    return make(sp(style.size), style.bold && !style.inheritWeight ? QFont::Bold : QFont::Normal);
}

void QuilFont::installAppFont()
{
    QFont f = QApplication::font();
    f.setFamilies(families());
    f.setStyleStrategy(QFont::PreferAntialias);
    QApplication::setFont(f);
}
