/*
 * Shows the given address in a label under a bar; nothing is loaded from it.
 */
#include "account/web/pc_web_page.h"

#include "shell/page_frame.h"

#include <QLabel>
#include <QVBoxLayout>

PcWebPage::PcWebPage(const QString &url, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pcWebPage"));
    QVBoxLayout *column
        = PageFrame(this, PageFrame::Options().background(Qt::white).title(QString())).column;
    m_url = new QLabel(url);
    m_url->setObjectName(QStringLiteral("pcWebUrl"));
    // Left to guess, Qt could render an address containing markup as rich text.
    m_url->setTextFormat(Qt::PlainText);
    m_url->setWordWrap(true);
    m_url->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(m_url, 1);
}
