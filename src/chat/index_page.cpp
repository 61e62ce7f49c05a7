#include "chat/index_page.h"

#include "chat/chat_list.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"

#include <QVBoxLayout>

IndexPage::IndexPage(QWidget *parent)
    : QWidget(parent)
{
    // The resume catch-up waits for the first Message tab of the process.
    Global::homeShown = true;
    setObjectName(QStringLiteral("IndexPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppTheme::current().pageBackground);
    setPalette(pal);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new ChatList(this);
    column->addWidget(m_list);

    auto &chats = Global::chatList();
    connect(&chats, &NotifierBase::changed, this,
        [this] { m_list->setChats(Global::chatList().value()); });
    m_list->setChats(chats.value());
}
