/*
 * Paints the theme's background and centres one bold label on it, all set up once in the
 * constructor.
 */
#include "shell/default_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// 19 design units would be under 10 px; the size is read as logical pixels.
constexpr qreal kFontPx = 19;
} // namespace

DefaultPage::DefaultPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("defaultPage"));
    PageFrame::paintBackground(this, AppTheme::current().background);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(lg(QStringLiteral("Corvalin")), this);
    text->setObjectName(QStringLiteral("defaultPageText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(QuilFont::make(kFontPx, QFont::DemiBold));
    // The label's palette is copied, changed and set back, so its other colour roles stay as they
    // were.
    QPalette tp = text->palette();
    // A fixed grey, not a theme colour.
    tp.setColor(QPalette::WindowText, QColor(0xFFC4CAC7));
    text->setPalette(tp);
    layout->addWidget(text);
}
