/*
 * Fills the conversation list from the shared chat list and hands it the whole value again on
 * every change signal.
 */
#include "chat/index_page.h"

#include "chat/chat_list.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "shell/page_frame.h"

#include <QVBoxLayout>

IndexPage::IndexPage(QWidget *parent)
    : QWidget(parent)
{
    // The resume catch-up waits for the first Message tab of the process.
    Global::homeShown = true;
    setObjectName(QStringLiteral("IndexPage"));
    QVBoxLayout *column = PageFrame(
        this, PageFrame::Options().background(AppTheme::current().pageBackground).noBar())
                              .column;
    m_list = new ChatList(this);
    column->addWidget(m_list);

    // The signal reports later changes only, so the current value is also set once by hand below.
    auto &chats = Global::chatList();
    connect(&chats, &NotifierBase::changed, this,
        [this] { m_list->setChats(Global::chatList().value()); });
    m_list->setChats(chats.value());
}
