/*
 * Builds a settings page from a bar and a scrolling column, and builds it anew whenever
 * AppNotifier signals a change. The constructor only sets up the outer layout and queues rebuild,
 * which drops the old views, makes new ones and calls the subclass's build for the content.
 * Subclasses group their rows with card.
 */
#include "account/settings/settings_card.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/card_box.h"
#include "shell/components/card_divider.h"
#include "shell/components/quil_navigation_bar.h"
#include "shell/page_frame.h"

#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

SettingsScaffold::SettingsScaffold(const char *title, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
{
    PageFrame::paintBackground(this, AppTheme::current().pageBackground);
    m_outer = PageFrame::bareColumn(this);
    connect(&AppNotifier::instance(), &AppNotifier::changed, this, &SettingsScaffold::rebuild);
    // The subclass is complete only after this constructor: build on the first turn.
    QTimer::singleShot(0, this, &SettingsScaffold::rebuild);
}

void SettingsScaffold::rebuild()
{
    // Both are null on the first run, where delete does nothing. Later the old rows die with
    // m_body, so a subclass must drop its pointers to them in build.
    delete m_bar;
    delete m_body;
    QuilNavigationBar::Options bar;
    bar.showBorder = false;
    bar.backgroundColor = AppTheme::current().pageBackground;
    setWindowTitle(lg(QString::fromLatin1(m_title)));
    m_bar = new QuilNavigationBar(this, bar);
    m_outer->addWidget(m_bar);
    auto *scroll = PageFrame::bareScroll();
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    const int pad = ri(Global::pagePadding);
    column->setContentsMargins(0, pad, 0, pad);
    column->setSpacing(pad);
    build(column);
    // The stretch takes the spare height, so the cards of a short page stay at the top.
    column->addStretch(1);
    scroll->setWidget(body);
    scroll->viewport()->setAutoFillBackground(false);
    body->setAutoFillBackground(false);
    m_body = scroll;
    m_outer->addWidget(scroll, 1);
    // Built while shown after a change of language: show the new views now, not a turn later.
    m_bar->setVisible(true);
    scroll->setVisible(true);
}

QWidget *SettingsScaffold::card(const QList<QWidget *> &rows)
{
    auto *inner = new QWidget;
    QVBoxLayout *column = PageFrame::bareColumn(inner);
    // A divider goes before each row but the first: three rows get two.
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            column->addWidget(new CardDivider);
        column->addWidget(rows.at(i));
    }
    return new CardBox(inner);
}
