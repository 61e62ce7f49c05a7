/*
 * Builds a centred column of labels from the page's name, route and parameters, with a back button
 * under them. The button's visibility is settled each time the page is shown, from what the
 * enclosing navigator can pop.
 */
#include "foundation/placeholder_page.h"

#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "foundation/units.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(
    const QString &pageName, const QString &path, const QVariantMap &args, QWidget *parent)
    : QWidget(parent)
    , m_pageName(pageName)
    , m_path(path)
    , m_args(args)
{
    setObjectName(pageName);
    // A plain child widget does not paint its palette's window colour unless this is set.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(pal);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    auto *title = new QLabel(pageName, this);
    title->setFont(AppTheme::current().headlineMedium.font());
    title->setAlignment(Qt::AlignCenter);
    auto *route = new QLabel(path, this);
    route->setAlignment(Qt::AlignCenter);
    route->setFont(AppTheme::current().titleSmall.font());
    // Without parameters the label stays blank instead of showing an empty JSON object.
    const QString shown = args.isEmpty()
        ? QString()
        : QString::fromUtf8(QJsonDocument::fromVariant(args).toJson(QJsonDocument::Indented));
    auto *params = new QLabel(shown, this);
    params->setTextFormat(Qt::PlainText); // parameters come from links and the service
    params->setAlignment(Qt::AlignCenter);
    params->setWordWrap(true);
    params->setFont(AppTheme::current().bodyMedium.font());
    // The route is shown literally too; a label left to detect the format could render tags in it.
    route->setTextFormat(Qt::PlainText);
    for (auto *l : { title, route, params })
        layout->addWidget(l);
    // A way back while the real page, with its navigation bar, is not there.
    auto *back = m_back = new QPushButton(lg(QStringLiteral("Back")), this);
    back->setObjectName(QStringLiteral("placeholderBack"));
    // The navigator is looked up at the click, so the page needs none when it is constructed.
    connect(back, &QPushButton::clicked, this, [this] {
        if (auto *nav = MyNavigator::of(this))
            nav->maybePop();
    });
    layout->addWidget(back, 0, Qt::AlignCenter);
    layout->setSpacing(ri(20));
}

void PlaceholderPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    auto *nav = MyNavigator::of(this);
    // Done here and not in the constructor, since the page may be placed in a navigator only after
    // it is built. Without a navigator the button is hidden.
    m_back->setVisible(nav && nav->canPop());
}
