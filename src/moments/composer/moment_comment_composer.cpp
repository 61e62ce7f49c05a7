/*
 * Asks for one comment text in a bottom sheet and returns it to the awaiting caller.
 * showMomentCommentComposer opens the sheet and reads the text from a shared value that onSent
 * fills; closing without sending leaves it empty. Within the sheet, text changes switch the button
 * on and off, and both the button and the input's callback end in send(). The emoji panel changes
 * the sheet's height, so toggling it also places the sheet again.
 */
#include "moments/composer/moment_comment_composer.h"

#include "chat/composer/emoji_box.h"
#include "chat/composer/message_input.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/bottom_sheet.h"
#include "shell/components/small_button.h"
#include "shell/components/tap_area.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Asks for its icon path at each paint, so update() is enough to show a changed state.
class IconTap : public TapArea {
public:
    IconTap(std::function<void()> onTap, std::function<QString()> icon, QWidget *parent)
        : TapArea(std::move(onTap), parent)
        , m_icon(std::move(icon))
    {
        // The tap box is 64 design units wide, leaving about 8 on each side of the 48-unit
        // picture.
        setFixedSize(ri(48) + ri(16), ri(48) + ri(16));
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = r(48);
        AssetIcon::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_icon());
    }

private:
    std::function<QString()> m_icon;
};

} // namespace

MomentCommentComposer::MomentCommentComposer(const QString &hint, QWidget *parent)
    : BottomSheet(&AppTheme::pageBackground, parent)
{
    setObjectName(QStringLiteral("momentCommentComposer"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(ri(24), ri(20), ri(24), ri(24));
    column->setSpacing(ri(16));
    // The drag handle.
    auto *handle = new QWidget(this);
    handle->setFixedSize(ri(80), ri(6));
    handle->setObjectName(QStringLiteral("momentComposerHandle"));
    handle->setStyleSheet(QStringLiteral("background: #D0D0D0; border-radius: 1px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto *row = new QHBoxLayout();
    row->setSpacing(ri(12));
    m_toggle = new IconTap([this] { toggleEmoji(); }, [this] { return toggleIcon(); }, this);
    row->addWidget(m_toggle, 0, Qt::AlignBottom);
    m_input = new MessageInput(
        [this](const QString &) { send(); }, hint, MessageInput::kBackground, this);
    row->addWidget(m_input, 1);
    SmallButton::Options opts;
    opts.minWidth = 110;
    opts.disable = true;
    m_send = new SmallButton([this] { send(); }, lg(QStringLiteral("Send")), opts, this);
    row->addWidget(m_send, 0, Qt::AlignBottom);
    column->addLayout(row);
    connect(m_input, &MessageInput::textChanged, this, &MomentCommentComposer::onTextChanged);
    // With an empty input this changes nothing, as the button was created disabled and m_canSend
    // starts false.
    onTextChanged();
}

QString MomentCommentComposer::toggleIcon() const
{
    return m_showEmoji ? QStringLiteral("assets/images/keyboard.png")
                       : QStringLiteral("assets/images/face.png");
}

void MomentCommentComposer::onTextChanged()
{
    const bool can = !m_input->text().trimmed().isEmpty();
    // Both the flag and the button's own option must agree before the update is skipped.
    if (can == m_canSend && m_send->options().disable == !can)
        return;
    m_canSend = can;
    m_send->setDisable(!can);
}

void MomentCommentComposer::toggleEmoji()
{
    // Taking the focus away hides the keyboard where there is one.
    if (QWidget *focus = QApplication::focusWidget())
        focus->clearFocus();
    m_showEmoji = !m_showEmoji;
    // The panel is built on first opening and then only hidden and shown, tied to the input's
    // editor throughout.
    if (m_showEmoji && !m_emoji) {
        m_emoji = new EmojiBox(
            m_input->editor(), [] {}, QColor(0xFFF6F6F6), QColor(Qt::white), kEmojiHeight, this);
        layout()->addWidget(m_emoji);
    }
    if (m_emoji)
        m_emoji->setVisible(m_showEmoji);
    // Repaints the toggle with its other icon, then moves the sheet, whose sizeHint() now differs
    // by the panel's height.
    m_toggle->update();
    placeAtBottom();
}

// Tests the text again because the input's callback gets here without passing the button's
// disabled state.
void MomentCommentComposer::send()
{
    const QString text = m_input->text().trimmed();
    if (text.isEmpty())
        return;
    // The result is stored and handed out before the popup closes, since closing may delete this
    // object.
    m_result = text;
    if (onSent)
        onSent(text);
    UI::closePopup(this);
}

QSize MomentCommentComposer::sizeHint() const
{
    const int w = ri(kWidth);
    // Repeats the constructor's margins and spacing, so change both together: 20 top, 6 handle, 16
    // spacing and 24 bottom make 66 units plus the taller of input and button. The open panel adds
    // 16 + 320.
    int h = ri(20) + ri(6) + ri(16)
        + qMax(m_input->sizeHint().height(), m_send->sizeHint().height()) + ri(24);
    if (m_showEmoji && m_emoji)
        h += ri(16) + ri(kEmojiHeight);
    return QSize(w, h);
}

void MomentCommentComposer::showEvent(QShowEvent *e)
{
    BottomSheet::showEvent(e);
    m_input->editor()->setFocus();
}

QCoro::Task<std::optional<QString>> showMomentCommentComposer(QString hint)
{
    auto *composer = new MomentCommentComposer(hint);
    // The popup may delete the composer as it closes: the text is kept outside it.
    auto sent = std::make_shared<std::optional<QString>>();
    // The lambda holds its own shared pointer, so the value lives as long as either the sheet or
    // this coroutine needs it.
    composer->onSent = [sent](const QString &text) { *sent = text; };
    co_await UI::widgetPopup(composer, true);
    co_return *sent;
}
