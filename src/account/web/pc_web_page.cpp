#include "account/web/pc_web_page.h"

#include "shell/components/quil_navigation_bar.h"

#include <QLabel>
#include <QVBoxLayout>

PcWebPage::PcWebPage(const QString &url, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pcWebPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    auto *navigation = new QuilNavigationBar(this, QuilNavigationBar::Options {});
    navigation->setTitle(QString());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(navigation);
    m_url = new QLabel(url);
    m_url->setObjectName(QStringLiteral("pcWebUrl"));
    m_url->setTextFormat(Qt::PlainText);
    m_url->setWordWrap(true);
    m_url->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_url, 1);
}
