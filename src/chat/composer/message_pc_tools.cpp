/*
 * Lays out the composer's tools in one row and shows or hides the call buttons by the kind of
 * chat. Each tool handles its own tap; the call buttons go through a process-wide starter function
 * that is empty until someone assigns it.
 */
#include "chat/composer/message_pc_tools.h"

#include "chat/composer/cap_tool.h"
#include "chat/composer/face_tool.h"
#include "chat/composer/file_tool.h"
#include "chat/composer/message_pc_tool.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/variant_text.h"

#include <QHBoxLayout>

namespace {
// A widget and not layout spacing, so that a gap can be hidden together with the button it belongs
// to.
QWidget *gap(qreal width, QWidget *parent)
{
    auto *w = new QWidget(parent);
    w->setFixedSize(ri(width), 1);
    return w;
}
} // namespace

MessagePcTools::CallStarter &MessagePcTools::callStarter()
{
    static CallStarter starter;
    return starter;
}

bool MessagePcTools::isOneToOne(const QVariantMap &chat)
{
    return VariantText::textOf(chat.value(QStringLiteral("group_id"))).isEmpty();
}

MessagePcTools::MessagePcTools(const QVariantMap &chat, MessageSenderController *controller,
    QPlainTextEdit *input, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(ri(30), ri(10), ri(30), ri(10));
    row->setSpacing(0);
    m_face = new FaceTool(input, controller, this);
    m_file = new FileTool(chat, controller, this);
    m_cap = new CapTool(controller, this);
    row->addWidget(m_face);
    row->addWidget(gap(30, this));
    row->addWidget(m_file);
    row->addWidget(gap(30, this));
    row->addWidget(m_cap);
    row->addStretch(1);
    m_callGap = gap(50, this);
    row->addWidget(m_callGap);
    m_voice = new MessagePcTool(
        [] { call(false); }, QStringLiteral("assets/images/voice_call2.png"), this);
    row->addWidget(m_voice);
    m_callSpacing = gap(30, this);
    row->addWidget(m_callSpacing);
    m_video = new MessagePcTool(
        [] { call(true); }, QStringLiteral("assets/images/video_call2.png"), this);
    row->addWidget(m_video);
    // Must come last: it uses the file tool, both call buttons and their gaps.
    setChat(chat);
}

void MessagePcTools::setChat(const QVariantMap &chat)
{
    m_file->setChat(chat);
    const bool single = isOneToOne(chat);
    for (QWidget *w :
        std::initializer_list<QWidget *> { m_callGap, m_voice, m_callSpacing, m_video })
        w->setVisible(single);
}

QList<QWidget *> MessagePcTools::visibleTools() const
{
    // Tests isHidden and not isVisible, so the answer is right even before the window is shown.
    // The voice button speaks for both call buttons, as setChat switches them together.
    QList<QWidget *> out { m_face, m_file, m_cap };
    if (!m_voice->isHidden())
        out << m_voice << m_video;
    return out;
}

void MessagePcTools::call(bool isVideo)
{
    // The chat is looked up at the moment of the tap, not taken from the map given to setChat.
    // Without a starter the tap does nothing.
    if (callStarter())
        callStarter()(ChatLogic::getLastChatInfo(), isVideo);
}
