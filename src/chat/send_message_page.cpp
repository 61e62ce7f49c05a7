/*
 * Builds the popup that previews one message and forwards it to a list of chats, optionally
 * followed by an extra text. The constructor stacks the receivers' avatars, the preview, the input
 * field and the two buttons; typing is mirrored into m_text, and an image or video preview can set
 * m_cannotSend through a callback. send() checks that flag, then works from copies of the fields,
 * since the page may be closed while it waits. Only when every chat has been served does it close
 * the popup and run the caller's onSent.
 */
#include "chat/send_message_page.h"

#include "chat/media/file_card_widget.h"
#include "chat/media/media_content.h"
#include "chat/media/message_image.h"
#include "chat/media/message_video.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/rounded_box.h"
#include "foundation/ui.h"
#include "foundation/units.h"
#include "messaging/chat_logic.h"
#include "messaging/im_message_action.h"
#include "shell/components/input_field.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/text_controller.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTextLayout>
#include <QUuid>
#include <QVBoxLayout>

namespace {

QColor withAlpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// A height or width of 0 leaves that side to the layout: (1, 0) makes a horizontal rule one pixel
// high that spans the column.
QWidget *line(QColor color, int height, int width)
{
    auto *w = new QWidget;
    PageFrame::paintBackground(w, color);
    if (height > 0)
        w->setFixedHeight(height);
    if (width > 0)
        w->setFixedWidth(width);
    return w;
}

// Plain text in at most `maxLines` lines, the last one cut with an ellipsis.
class ElidedText : public QWidget {
public:
    ElidedText(const QString &text, int maxLines)
        : m_text(text)
        , m_maxLines(maxLines)
    {
        setFont(QuilFont::make(sp(28)));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    bool hasHeightForWidth() const override { return true; }
    // Height follows from the same line breaking that paintEvent() uses, so the two cannot
    // disagree: five lines of text with a maximum of 3 and a line spacing of 20 give 60.
    int heightForWidth(int w) const override { return int(layoutLines(w).size()) * lineHeight(); }
    QSize sizeHint() const override { return QSize(ri(640), heightForWidth(ri(640))); }
    QString shownText() const { return layoutLines(width()).join(QLatin1Char('\n')); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(QColor(0xFF222222));
        int y = 0;
        for (const QString &l : layoutLines(width())) {
            p.drawText(QRect(0, y, width(), lineHeight()), Qt::AlignLeft | Qt::AlignVCenter, l);
            y += lineHeight();
        }
    }

private:
    int lineHeight() const { return fontMetrics().lineSpacing(); }
    QStringList layoutLines(int width) const
    {
        QStringList out;
        QString flat = m_text;
        // QTextLayout does not break at a newline character, only at the Unicode line separator,
        // so the message's own line breaks are translated first.
        flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
        QTextLayout layout(flat, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        while (out.size() < m_maxLines) {
            QTextLine l = layout.createLine();
            if (!l.isValid())
                break;
            // The width must be set before the next createLine(), as it decides where this line
            // ends. At least 1, because the widget can be asked before it has a size.
            l.setLineWidth(qMax(1, width));
            const bool last = out.size() == m_maxLines - 1;
            // The last allowed line with text left over takes everything from its start to the end
            // of the message, separators turned into spaces, and is then cut to the width. Eliding
            // just the line's own text would show no ellipsis, since that part already fits.
            if (last && l.textStart() + l.textLength() < flat.size()) {
                out << fontMetrics().elidedText(
                    flat.mid(l.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                    Qt::ElideRight, qMax(1, width));
                break;
            }
            out << flat.mid(l.textStart(), l.textLength()).remove(QChar::LineSeparator);
        }
        layout.endLayout();
        return out;
    }

    QString m_text;
    int m_maxLines;
};

// The caller does not wait for this task, so it takes the chat by value and deals with failures
// itself: a refresh that fails is logged and does not turn a finished send into "Send failed".
QCoro::Task<> refreshOpenChat(QVariantMap chat)
{
    try {
        co_await ChatLogic::queryLastMessage(std::move(chat));
    } catch (const std::exception &e) {
        qWarning("[chat] open chat not refreshed: %s", e.what());
    }
}

} // namespace

SendMessagePage::SendMessagePage(QVariantList chats, QVariantMap message, QString text,
    bool cannotSend, std::function<void()> onSent, QWidget *parent)
    : QWidget(parent)
    , m_chats(std::move(chats))
    , m_message(std::move(message))
    , m_text(std::move(text))
    , m_cannotSend(cannotSend)
    , m_onSent(std::move(onSent))
{
    setObjectName(QStringLiteral("SendMessagePage"));
    const AppTheme &theme = AppTheme::current();
    const QColor grey70 = withAlpha(Qt::gray, 70);
    const QColor grey100 = withAlpha(Qt::gray, 100);
    setFixedWidth(ri(700));
    QVBoxLayout *outer = PageFrame::bareColumn(this);

    auto *body = new QWidget(this);
    auto *column = new QVBoxLayout(body);
    // The ri(700) page less ri(30) on each side leaves ri(640), the width the file card and the
    // text preview's size hint use; change them together.
    column->setContentsMargins(ri(30), ri(30), ri(30), ri(30));
    column->setSpacing(0);
    auto *heading = new QLabel(lg(QStringLiteral("Send to:")), body);
    heading->setFont(QuilFont::fromStyle(theme.headlineMedium));
    column->addWidget(heading);
    column->addSpacing(ri(20));
    auto *avatars = new QScrollArea(body);
    avatars->setFrameShape(QFrame::NoFrame);
    avatars->setFixedHeight(ri(80));
    avatars->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    avatars->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    avatars->setWidgetResizable(true);
    auto *strip = new QWidget;
    auto *stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(ri(10));
    for (const QVariant &c : std::as_const(m_chats)) {
        auto *avatar = new QuilAvatar(c.toMap(), r(80));
        avatar->setToolTip(c.toMap().value(QStringLiteral("title")).toString());
        stripRow->addWidget(avatar);
    }
    // Takes up the spare width, so a few avatars stay packed at the left.
    stripRow->addStretch(1);
    avatars->setWidget(strip);
    // The strip shows the panel's white through it.
    avatars->setStyleSheet(QStringLiteral("background: transparent"));
    strip->setAttribute(Qt::WA_TranslucentBackground);
    column->addWidget(avatars);
    column->addSpacing(ri(10));
    column->addWidget(line(theme.divider, 1, 0));
    column->addSpacing(ri(10));
    m_preview = makePreview();
    column->addWidget(m_preview);
    column->addSpacing(ri(30));
    InputField::Options inputOptions;
    inputOptions.text = m_text;
    // send() reads m_text and not the field, so each edit has to be copied here.
    inputOptions.onChanged = [this](const QString &t) { m_text = t; };
    m_input = new InputField(lg(QStringLiteral("Send another message")), inputOptions);
    auto *inputBox = new RoundedBox(grey70, r(10));
    auto *inputRow = new QVBoxLayout(inputBox);
    inputRow->setContentsMargins(ri(20), ri(20), ri(20), ri(20));
    inputRow->addWidget(m_input);
    column->addWidget(inputBox);
    outer->addWidget(body);

    outer->addWidget(line(grey100, ri(1), 0));
    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(0);
    auto button = [&](const QString &label, QColor color, std::function<void()> onTap) {
        auto *text = new QLabel(label);
        text->setFont(QuilFont::make(sp(28)));
        text->setAlignment(Qt::AlignCenter);
        QPalette pal = text->palette();
        pal.setColor(QPalette::WindowText, color);
        text->setPalette(pal);
        auto *b = new QuilButtonWidget(text, std::move(onTap));
        b->setColor(Qt::white);
        b->setPressedColor(grey100);
        b->setRadius(0);
        b->setFixedHeight(ri(80));
        return b;
    };
    m_cancel = button(
        lg(QStringLiteral("Cancel")), QColor(0xFF222222), [this] { UI::closePopup(this); });
    m_send = button(lg(QStringLiteral("Send")), theme.primary, [this] { send(); });
    // Equal stretch factors share the width left by the separator evenly between the two buttons.
    buttons->addWidget(m_cancel, 1);
    buttons->addWidget(line(grey100, ri(80), ri(1)));
    buttons->addWidget(m_send, 1);
    outer->addLayout(buttons);
}

void SendMessagePage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawRoundedRect(rect(), r(10), r(10));
}

void SendMessagePage::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // The square buttons sit inside the rounded corners.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), r(10), r(10));
    // The mask clips the child widgets too, which the rounded ground drawn in paintEvent() cannot
    // do. It depends on the size, hence the rebuild on each resize, and its radius must match the
    // one painted there.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QWidget *SendMessagePage::makePreview()
{
    const QString type = m_message.value(QStringLiteral("type")).toString();
    const QPointer<SendMessagePage> self(this);
    // Given to the image and video previews to block sending. The guarded pointer makes a call
    // that arrives after the page is gone do nothing.
    auto blocked = [self] {
        if (self)
            self->m_cannotSend = true;
    };
    auto centred = [](QWidget *content, std::optional<QColor> ground) {
        auto *holder = new QWidget;
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        auto *frame = new RoundedBox(ground.value_or(Qt::transparent), r(10), true);
        auto *inner = new QVBoxLayout(frame);
        inner->setContentsMargins(0, 0, 0, 0);
        inner->addWidget(content);
        // A maximum and not a fixed size: smaller content keeps its own size, and the stretches on
        // both sides centre it.
        frame->setMaximumSize(ri(300), ri(300));
        row->addStretch(1);
        row->addWidget(frame);
        row->addStretch(1);
        return holder;
    };
    if (type == QLatin1String("image"))
        return centred(new MessageImage(m_message, true, blocked, ri(300)), std::nullopt);
    if (type == QLatin1String("video"))
        return centred(new MessageVideo(m_message, blocked, {}, ri(300)), QColor(Qt::black));
    if (type == QLatin1String("file")) {
        // The file card gets no blocking callback, so for files only the constructor's
        // `cannotSend` decides whether send() goes ahead.
        const QVariantMap content = MediaContent::decode(m_message);
        MediaPaint::FileCardLook look;
        look.file = content.value(QStringLiteral("file")).toString();
        look.name = MediaContent::fileDisplayName(content);
        look.size = content.value(QStringLiteral("size")).toString();
        return new FileCardWidget(look, {}, ri(640));
    }
    // The fallback for text and for every type not handled above: the raw `data` value, in at most
    // three lines.
    auto *text = new ElidedText(m_message.value(QStringLiteral("data")).toString(), 3);
    return text;
}

void SendMessagePage::setExtraText(const QString &text)
{
    m_input->controller()->setText(text);
    // Set directly as well, so that send() uses the new text whether or not the controller reports
    // a change made from code.
    m_text = text;
}

QCoro::Task<> SendMessagePage::send()
{
    if (m_cannotSend) {
        UI::dialog(lg(QStringLiteral("This message cannot be send")));
        co_return;
    }
    // From the first co_await on, the page may have been destroyed. The loop therefore touches
    // only the copies below, and members are used again only after `self` has been checked.
    QPointer<SendMessagePage> self(this);
    const QVariantList chats = m_chats;
    const QVariantMap message = m_message;
    const QString extra = m_text;
    const QString type = message.value(QStringLiteral("type")).toString();
    const bool viaFile = type == QLatin1String("image") || type == QLatin1String("video")
        || type == QLatin1String("file");
    // A received message's local paths never leave this device: the remote copy goes instead.
    const QString data = ImMessageAction::forwardData(message);
    UI::showLoading(lg(QStringLiteral("Sending")));
    try {
        // One chat after the other, each send awaited before the next. For chats A and B with an
        // extra text the order is A message, A text, B message, B text.
        for (const QVariant &entry : chats) {
            const QVariantMap chat = entry.toMap();
            if (viaFile) {
                // The uuid is made inside the loop, so each chat's copy is a message of its own.
                QVariantMap copy { { QStringLiteral("uuid"),
                                       QUuid::createUuid().toString(QUuid::WithoutBraces) },
                    { QStringLiteral("data"), data }, { QStringLiteral("type"), type } };
                co_await ImMessageAction::sendFileMsg(std::move(copy), chat);
            } else {
                QVariantMap copy { { QStringLiteral("data"), data },
                    { QStringLiteral("type"), type },
                    { QStringLiteral("action"), QStringLiteral("send") } };
                co_await ImMessageAction::send(std::move(copy), chat);
            }
            // An untouched field sends nothing more; text of spaces alone is not empty and is
            // sent.
            if (!extra.isEmpty()) {
                QVariantMap text { { QStringLiteral("data"), extra },
                    { QStringLiteral("type"), QStringLiteral("text") },
                    { QStringLiteral("action"), QStringLiteral("send") } };
                co_await ImMessageAction::send(std::move(text), chat);
            }
            refreshOpenChat(chat);
        }
    } catch (const std::exception &e) {
        // The first failure ends the loop: if B fails among A, B and C, A keeps what it received
        // and C is not tried. The popup stays open and onSent does not run.
        qWarning("[chat] forward failed: %s", e.what());
        UI::hideLoading();
        UI::dialog(lg(QStringLiteral("Send failed")));
        co_return;
    }
    UI::hideLoading();
    UI::toast(lg(QStringLiteral("Send successfully")));
    // The messages are out and the toast has been shown by now; without a page there is just no
    // popup to close and no callback to run.
    if (!self)
        co_return;
    // Copied before the popup closes, because closing may destroy the page and m_onSent with it.
    const auto onSent = m_onSent;
    UI::closePopup(this);
    if (onSent)
        onSent();
}
