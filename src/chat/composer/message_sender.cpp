/*
 * Switches the composer between a muted notice and the working block of divider, tools and text
 * field. The chat's info notifier drives it: each change refreshes m_chat, and applyChat passes
 * that to the drop area and the tools, picks the page and then fits the height. Typed text leaves
 * through the send callback, dropped files through file sending, both as detached tasks. The
 * height set by dragging is kept apart from the page shown, so it survives a muted spell.
 */
#include "chat/composer/message_sender.h"

#include "chat/composer/message_input.h"
#include "chat/composer/message_pc_tools.h"
#include "chat/files/file_send_action.h"
#include "foundation/detached_task.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/variant_text.h"
#include "shell/components/drag_able_divider.h"
#include "shell/components/drop_input.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Accepts only a real bool: the number 1 or the string "true" counts as false.
bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// The composer's ground: light, with a thin grey line on top.
class Ground : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(MessageSender::kBackground));
        // Drawn after the ground, which would otherwise cover it.
        p.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(MessageSender::kBorder));
    }
};

void paintMutedBox(QPainter &p, const QRectF &box)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(MessageSender::kBackground));
    p.drawRoundedRect(box, r(10), r(10));
    p.setPen(QColor(0, 0, 0, qRound(255 * 0.87)));
    QFont f = QuilFont::make(sp(32));
    p.setFont(f);
    p.drawText(box.toRect().adjusted(ri(20), 0, -ri(20), 0), Qt::AlignCenter,
        lg(QStringLiteral("No speech allowed")));
}

} // namespace

MessageSender::MessageSender(
    MessageSenderController *controller, SendCallback send, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_send(std::move(send))
{
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);

    m_muted = new Ground(this);
    auto *mutedLayout = new QVBoxLayout(m_muted);
    mutedLayout->setContentsMargins(15, 5, 15, 5);
    auto *box = new PaintedBox(paintMutedBox, m_muted);
    box->setFixedHeight(ri(70));
    mutedLayout->addWidget(box);
    m_stack->addWidget(m_muted);

    m_block = new Ground();
    QVBoxLayout *column = PageFrame::bareColumn(m_block);
    m_divider = new DragAbleDivider(
        true, true, [this](qreal dy) { resizeBy(dy); }, Qt::transparent, 0, m_block);
    column->addWidget(m_divider);

    m_chat = ChatLogic::getLastChatInfo();
    m_input = new MessageInput([this](const QString &text) { sendTextMessage(text); });
    m_tools = new MessagePcTools(m_chat, controller, m_input->editor(), m_block);
    column->addWidget(m_tools);
    auto *inputRow = new QVBoxLayout();
    inputRow->setContentsMargins(ri(30), 0, ri(30), ri(20));
    inputRow->addWidget(m_input);
    column->addLayout(inputRow, 1);
    connect(m_input, &MessageInput::textChanged, this, [this](const QString &t) { m_message = t; });

    m_drop = new DropInput(m_block, m_chat, this);
    // The chat comes from the drop area, which applyChat keeps current.
    m_drop->setOnFiles([this](const QStringList &files, const QVariantMap &chat) {
        detached(FileSendAction::sendFiles(files, chat, m_controller), "composer", "dropped files");
    });
    m_stack->addWidget(m_drop);

    if (m_controller)
        m_controller->attach(this, m_send);

    // Chosen once: this sender keeps following the chat that was the last one when it was built.
    m_info = &ChatLogic::getInfo(ChatLogic::getUUID(m_chat));
    connect(m_info, &NotifierBase::changed, this, &MessageSender::onChatInfoChange);
    applyChat();
    applyHeight();
}

MessageSender::~MessageSender() = default;

bool MessageSender::stopChat(const QVariantMap &chat)
{
    const auto group = chat.constFind(QStringLiteral("group_id"));
    // True only when the key is present with empty text. A chat without the key is therefore
    // treated like a group: with stop_chat true it is muted unless is_creator or is_admin is true,
    // while an empty group_id never mutes.
    const bool groupIdEmpty = group != chat.cend() && VariantText::textOf(*group).isEmpty();
    return !groupIdEmpty && !isTrue(chat.value(QStringLiteral("is_creator")))
        && !isTrue(chat.value(QStringLiteral("is_admin")))
        && isTrue(chat.value(QStringLiteral("stop_chat")));
}

bool MessageSender::isMuted() const
{
    return m_stack->currentWidget() == m_muted;
}

void MessageSender::onChatInfoChange()
{
    if (!m_info)
        return;
    // The cast is unchecked, so m_info must point to a Notifier holding a QVariantMap.
    m_chat = static_cast<Notifier<QVariantMap> *>(m_info.data())->value();
    applyChat();
}

void MessageSender::applyChat()
{
    m_drop->setChat(m_chat);
    m_tools->setChat(m_chat);
    // Has to precede applyHeight, which asks isMuted, and that reads the stack's current page.
    m_stack->setCurrentWidget(stopChat(m_chat) ? m_muted : static_cast<QWidget *>(m_drop));
    applyHeight();
}

void MessageSender::applyHeight()
{
    if (isMuted()) {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        // The notice takes just the height it needs; m_height stays untouched for the return to
        // the input.
        setFixedHeight(m_muted->sizeHint().height());
        return;
    }
    setFixedHeight(m_height);
    m_divider->setAllowed(m_grow, m_shrink);
}

void MessageSender::resizeBy(qreal dy)
{
    // A positive dy shrinks the box: from 200, a dy of -30 gives 230. Going past a limit clamps
    // the height and blocks that direction on the divider; landing within the limits, ends
    // included, allows both again.
    int height = qRound(m_height - dy);
    if (height > kMaxHeight) {
        height = kMaxHeight;
        m_grow = false;
    } else if (height >= kMinHeight) {
        m_grow = true;
        m_shrink = true;
    } else {
        height = kMinHeight;
        m_shrink = false;
    }
    m_height = height;
    applyHeight();
}

void MessageSender::focusInput()
{
    m_input->editor()->setFocus(Qt::OtherFocusReason);
}

void MessageSender::sendTextMessage(const QString &text)
{
    m_message = text;
    // Only empty text is held back; spaces alone are sent. The field is cleared either way, even
    // when there is no send callback.
    if (!m_message.isEmpty() && m_send) {
        QVariantMap message { { QStringLiteral("type"), QStringLiteral("text") },
            { QStringLiteral("data"), m_message },
            { QStringLiteral("action"), QStringLiteral("send") } };
        detached(m_send(std::move(message), {}), "composer", "text message");
    }
    // Clearing the field also reports a text change, which sets m_message to the empty text again.
    m_message.clear();
    m_input->clear();
}
