/*
 * Stacks a spinner, a picture and a title in one centred column and shows either the spinner or
 * the other two. All three are built once in the constructor, with the theme's style and the
 * translated text of that moment. After that setLoading only flips their visibility, so it can be
 * called repeatedly.
 */
#include "shell/components/no_data.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/dot_spinner.h"
#include "shell/components/quil_font.h"

#include <QLabel>
#include <QVBoxLayout>

NoData::NoData(bool loading, QWidget *parent)
    : QWidget(parent)
    , m_loading(loading)
{
    const AppTheme &theme = AppTheme::current();
    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->setSpacing(ri(10));
    m_spinner = new DotSpinner(theme.bodyLarge.color, kSpinnerSize, kCycleMs, this);
    m_picture = new AssetImage(
        QStringLiteral("assets/images/no_data2.png"), QSizeF(r(300), r(300)), this);
    m_title = new QLabel(lg(QStringLiteral("No data")), this);
    QFont f = QuilFont::fromStyle(theme.bodyLarge);
    m_title->setFont(f);
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, theme.bodyLarge.color);
    m_title->setPalette(pal);
    m_title->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    layout->addWidget(m_picture, 0, Qt::AlignCenter);
    layout->addWidget(m_title, 0, Qt::AlignCenter);
    // Comes last because it touches all three children; until then none of them has been hidden
    // for the starting state.
    setLoading(loading);
}

void NoData::setLoading(bool loading)
{
    m_loading = loading;
    // Hidden widgets take no room in the layout, so what remains visible stays centred.
    m_spinner->setVisible(loading);
    m_picture->setVisible(!loading);
    m_title->setVisible(!loading);
}

QWidget *NoData::spinner() const
{
    // Defined here because the header only forward-declares DotSpinner, and converting it to a
    // QWidget pointer needs the full class.
    return m_spinner;
}
