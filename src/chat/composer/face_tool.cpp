/*
 * Shows the emoji picker in a popup above the icon, with a menu controller holding the open or
 * closed state. A tap only asks the menu to show; its changed signal leads to updateView, which
 * opens or closes the popup to match. A pick, or the sender controller's emojiClosing, hides the
 * menu, so closing takes the same route. The popup deletes itself on close, and m_popup then reads
 * as null.
 */
#include "chat/composer/face_tool.h"

#include "chat/composer/emoji_box.h"
#include "chat/composer/message_sender_controller.h"
#include "foundation/global.h"
#include "foundation/units.h"
#include "shell/components/popup_menu_controller.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The picker's frame: a white rounded box with a thin border.
class PickerPopup : public QWidget {
public:
    explicit PickerPopup(QWidget *parent)
        : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    {
        // Leaves the corners outside the rounded box see-through.
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor::fromRgba(0xFFE0E0E0));
        p.setBrush(Qt::white);
        // The half-pixel inset puts the one-pixel pen on pixel centres, so the border stays sharp
        // and inside the widget.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }
};
} // namespace

FaceTool::FaceTool(QPlainTextEdit *input, MessageSenderController *controller, QWidget *parent)
    : MessagePcTool(
        [this] { m_menu->showMenu(); }, QStringLiteral("assets/images/face.png"), parent)
    , m_input(input)
    , m_controller(controller)
    , m_menu(new PopupMenuController(this))
{
    connect(m_menu, &PopupMenuController::changed, this, &FaceTool::updateView);
    if (controller)
        connect(controller, &MessageSenderController::emojiClosing, this, &FaceTool::close);
}

FaceTool::~FaceTool()
{
    delete m_popup;
}

EmojiBox *FaceTool::emojiBox() const
{
    return m_popup ? m_popup->findChild<EmojiBox *>() : nullptr;
}

void FaceTool::updateView()
{
    if (m_menu->isShown())
        open();
    else if (m_popup)
        m_popup->close();
}

void FaceTool::close()
{
    // Goes through the menu while it counts as shown; closing only the popup would leave the
    // menu's state behind.
    if (m_menu->isShown())
        m_menu->hideMenu();
    else if (m_popup)
        m_popup->close();
}

void FaceTool::open()
{
    Global::hideTextToolbar();
    // m_popup is overwritten below, so a popup still open must be closed while it can be reached.
    if (m_popup)
        m_popup->close();
    auto *popup = new PickerPopup(this);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 6, 1, 6);
    QPointer<FaceTool> self(this);
    auto *box = new EmojiBox(
        m_input,
        [self] {
            if (!self)
                return;
            self->m_menu->hideMenu();
            if (self->m_controller)
                self->m_controller->focus();
        },
        Qt::white, Qt::white, std::nullopt, popup);
    layout->addWidget(box);
    popup->setFixedSize(ri(kBoxWidth), ri(kBoxHeight));
    // Above the icon, kept on the screen.
    QPoint at = mapToGlobal(QPoint(0, 0)) - QPoint(ri(30), popup->height() + 8);
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        // On a screen spanning x 0 to 1919, a popup 375 wide wanted at 1700 moves to 1544; a y of
        // -58 becomes 0.
        at.setX(qBound(area.left(), at.x(), area.right() - popup->width()));
        at.setY(qMax(area.top(), at.y()));
    }
    popup->move(at);
    m_popup = popup;
    popup->show();
}
