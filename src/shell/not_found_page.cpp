#include "shell/not_found_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "shell/components/quil_font.h"
#include "shell/components/quil_navigation_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// 19 design units would be under 10 px; the size is read as logical pixels.
constexpr qreal kFontPx = 19;
} // namespace

NotFoundPage::NotFoundPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notFoundPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().background);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar offers the way back when a page lies below.
    layout->addWidget(new QuilNavigationBar(this));
    auto *text = new QLabel(lg(QStringLiteral("Page not found")), this);
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(QuilFont::make(kFontPx));
    layout->addWidget(text, 1);
}
