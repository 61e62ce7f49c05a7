/*
 * Lists three language choices and marks the one in force. A tap hands the row's value to
 * AppNotifier, and build() takes the mark from the locale found there, so the page keeps no choice
 * of its own.
 */
#include "account/settings/language_page.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_font.h"

#include <QLabel>
#include <QVBoxLayout>

LanguagePage::LanguagePage(QWidget *parent)
    : SettingsScaffold("Language", parent)
{
    setObjectName(QStringLiteral("languagePage"));
}

QString LanguagePage::currentChoice()
{
    const auto locale = AppNotifier::locale();
    // No locale set means the system's language, given as an empty string.
    return locale ? locale->name() : QString();
}

void LanguagePage::build(QVBoxLayout *column)
{
    // A rebuild makes new cells, so the pointers to the old ones must go first.
    m_rows.clear();
    const QColor primary = AppTheme::current().primary;
    const QString current = currentChoice();
    // The two language names read the same in both languages.
    const QList<QPair<QString, QString>> choices { { QStringLiteral("中文简体"), "zh_CN" },
        { QStringLiteral("English"), "en_US" },
        { lg(QStringLiteral("Follow system")), QString() } };
    QList<QWidget *> cells;
    for (const auto &[title, choice] : choices) {
        // With no locale set, "" equals the last row's choice and marks it; a locale outside the
        // list marks no row.
        const bool marked = choice == current;
        ListCell::Options o;
        o.goNext = false;
        if (marked) {
            o.titleColor = primary;
            auto *check = new QLabel(QStringLiteral("✓"));
            check->setObjectName(QStringLiteral("languageCheck"));
            check->setFont(QuilFont::make(16, QFont::DemiBold));
            QPalette pal = check->palette();
            pal.setColor(QPalette::WindowText, primary);
            check->setPalette(pal);
            o.trailing = check;
        }
        // The tap handler outlives this loop and its list, so it holds its own copy.
        const QString value = choice;
        o.onTap = [value] { AppNotifier::instance().setLocaleValue(value); };
        auto *cell = new ListCell(title, o);
        m_rows.append({ cell, choice });
        cells.append(cell);
    }
    column->addWidget(card(cells));
}
