#include "shell/not_found_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"

#include <QLabel>
#include <QVBoxLayout>

NotFoundPage::NotFoundPage(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().background);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(lg(QStringLiteral("Page not found")), this);
    text->setObjectName(QStringLiteral("notFoundText"));
    text->setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setPixelSize(spi(19));
    text->setFont(f);
    layout->addWidget(text);
}
