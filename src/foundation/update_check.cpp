/*
 * Asks the service about an update and, when the answer's data is a map, shows a dialog with the
 * version, build and description. run() awaits the request and hands the data to show(), which
 * quietly ignores anything but a map. The upgrade button opens the download address and leaves the
 * dialog open; a forced update differs in having no cancel button.
 */
#include "foundation/update_check.h"

#include "foundation/api/app_api.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "platform/system_launcher.h"

#include <QDebug>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

QCoro::Task<> UpdateCheck::run()
{
    try {
        const ResponseMap res = co_await AppApi::checkAppUpdate();
        show(res.data());
    } catch (...) {
        // The request layer has shown its own message.
    }
}

void UpdateCheck::show(const QVariant &data)
{
    if (data.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap d = data.toMap();

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    // Sizes are design units of half a logical pixel: ri(30) gives a margin of 15, and spi(28)
    // below a font of 14 pixels.
    column->setContentsMargins(ri(30), ri(30), ri(30), ri(30));
    column->setSpacing(ri(15));
    QFont font;
    font.setPixelSize(spi(28));
    const QString version = lg(QStringLiteral("Version")) + QStringLiteral(": ")
        + d.value(QStringLiteral("version")).toString() + QLatin1Char('(')
        + d.value(QStringLiteral("build")).toString() + QLatin1Char(')');
    const QString text = lg(QStringLiteral("Update content")) + QStringLiteral(":\n")
        + d.value(QStringLiteral("text")).toString();
    for (const QString &line : { version, text }) {
        auto *label = new QLabel(line, content);
        // Keeps QLabel from detecting rich text, so markup in the service's text appears as typed.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setFont(font);
        column->addWidget(label);
    }

    const QVariant status = d.value(QStringLiteral("update_status"));
    // Only real number types count, so a text "2" does not force the update. Comparing as double
    // lets 2 match whether the value arrived as an integer or as 2.0.
    const bool numeric = status.typeId() == QMetaType::Int || status.typeId() == QMetaType::LongLong
        || status.typeId() == QMetaType::Double || status.typeId() == QMetaType::UInt
        || status.typeId() == QMetaType::ULongLong;
    const bool forced = numeric && status.toDouble() == 2;

    ConfirmOptions o;
    o.title = lg(QStringLiteral("Discover a new version"));
    o.contentWidget = content;
    o.confirmText = lg(QStringLiteral("Upgrade"));
    o.showCancel = !forced;
    o.backOnConfirm = false;
    // Captured by value below, because the button is pressed after show() has returned.
    const QUrl file(d.value(QStringLiteral("file")).toString());
    UI::confirm(
        QString(),
        [file] {
            // An empty, relative or "file:" address ends here with a warning; only http and https
            // reach the system launcher.
            const QString scheme = file.scheme().toLower();
            if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
                qWarning() << "[update] the download address is not a web address; not opened";
                return;
            }
            SystemLauncher::instance().openUrl(file);
        },
        o);
}
