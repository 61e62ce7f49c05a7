#include "shell/not_found_page.h"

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

NotFoundPage::NotFoundPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("notFoundPage"));
    // The bar offers the way back when a page lies below.
    QVBoxLayout *layout
        = PageFrame(this, PageFrame::Options().background(AppTheme::current().background)).column;
    auto *text = new QLabel(lg(QStringLiteral("Page not found")), this);
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setAlignment(Qt::AlignCenter);
    text->setFont(QuilFont::make(kFontPx));
    layout->addWidget(text, 1);
}
