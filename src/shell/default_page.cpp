#include "shell/default_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"

#include <QLabel>
#include <QVBoxLayout>

DefaultPage::DefaultPage(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().background);
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    auto *text = new QLabel(lg(QStringLiteral("Corvalin")), this);
    text->setAlignment(Qt::AlignCenter);
    QFont f = font();
    f.setPixelSize(spi(19));
    text->setFont(f);
    layout->addWidget(text);
}
