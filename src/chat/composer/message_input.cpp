#include "chat/composer/message_input.h"

#include "foundation/units.h"
#include "shell/components/emoji_runs.h"
#include "shell/components/quil_font.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextDocumentLayout>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>

namespace {

// Emoji in the colour face, whatever face draws the rest of the text.
class EmojiHighlighter : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        for (const auto &[start, length] : EmojiRuns::of(text))
            setFormat(start, length, EmojiRuns::format());
    }
};

} // namespace

class MessageInput::Editor : public QPlainTextEdit {
public:
    Editor(MessageInput *owner, const QString &hint)
        : QPlainTextEdit(owner)
        , m_owner(owner)
        , m_hint(hint)
    {
    }

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            // Line breaks arrive only with pasted text.
            e->accept();
            if (m_owner->m_onSubmit)
                m_owner->m_onSubmit(toPlainText());
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }

    void paintEvent(QPaintEvent *e) override
    {
        QPlainTextEdit::paintEvent(e);
        if (m_hint.isEmpty() || !document()->isEmpty())
            return;
        QPainter p(viewport());
        p.setPen(QColor(0, 0, 0, qRound(255 * 0.26)));
        p.setFont(QuilFont::make(sp(26)));
        p.drawText(viewport()->rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_hint);
    }

private:
    MessageInput *m_owner;
    QString m_hint;
};

MessageInput::MessageInput(
    SubmitCallback onSubmit, const QString &hintText, QRgb background, QWidget *parent)
    : QWidget(parent)
    , m_editor(new Editor(this, hintText))
    , m_onSubmit(std::move(onSubmit))
    , m_background(QColor::fromRgba(background))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The whole box is the field: below its lines it takes a click as the field would.
    setCursor(Qt::IBeamCursor);
    auto *layout = new QVBoxLayout(this);
    const int pad = ri(20);
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->addWidget(m_editor, 0, Qt::AlignTop);
    layout->addStretch(1);

    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setFont(QuilFont::make(sp(30)));
    m_editor->document()->setDocumentMargin(0);
    new EmojiHighlighter(m_editor->document());
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_editor->setTabChangesFocus(true);
    QPalette pal = m_editor->palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, QColor(0, 0, 0, qRound(255 * 0.87)));
    m_editor->setPalette(pal);
    m_editor->viewport()->setAutoFillBackground(false);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        fitHeight();
        emit textChanged(text());
    });
    fitHeight();
}

void MessageInput::setText(const QString &text)
{
    m_editor->setPlainText(text);
    m_editor->moveCursor(QTextCursor::End);
}

void MessageInput::fitHeight()
{
    // The editor lays blocks out lazily, when they are painted: lay each out now at the
    // editor's width, or a pasted text counts one line per paragraph however it wraps.
    auto *docLayout
        = qobject_cast<QPlainTextDocumentLayout *>(m_editor->document()->documentLayout());
    int lines = 0;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid(); b = b.next()) {
        if (docLayout)
            docLayout->ensureBlockLayout(b);
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    }
    m_visibleLines = qBound(kMinLines, lines, kMaxLines);
    const int lineHeight = QFontMetrics(m_editor->font()).lineSpacing();
    // The shown lines as laid out: a line with an emoji is taller than the font's line.
    qreal shown = 0;
    int counted = 0;
    for (QTextBlock b = m_editor->document()->begin(); b.isValid() && counted < m_visibleLines;
         b = b.next()) {
        const QTextLayout *tl = b.layout();
        if (!tl || tl->lineCount() == 0) {
            shown += lineHeight;
            ++counted;
            continue;
        }
        for (int i = 0; i < tl->lineCount() && counted < m_visibleLines; ++i, ++counted)
            shown += tl->lineAt(i).height();
    }
    // Never taller than the box leaves room for: beyond that the field scrolls.
    const QMargins m = layout()->contentsMargins();
    const int room = height() - m.top() - m.bottom();
    int h = qCeil(shown) + 2;
    if (room > lineHeight)
        h = qMin(h, room);
    m_editor->setFixedHeight(h);
}

void MessageInput::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_background);
    p.drawRoundedRect(QRectF(rect()), r(10), r(10));
}

void MessageInput::mousePressEvent(QMouseEvent *e)
{
    if (e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    e->accept();
    m_editor->setFocus(Qt::MouseFocusReason);
    m_editor->moveCursor(
        e->position().y() < m_editor->geometry().top() ? QTextCursor::Start : QTextCursor::End);
}

void MessageInput::showEvent(QShowEvent *)
{
    if (m_focusedOnce)
        return;
    m_focusedOnce = true;
    QTimer::singleShot(0, m_editor, [e = m_editor] { e->setFocus(Qt::OtherFocusReason); });
}

void MessageInput::resizeEvent(QResizeEvent *)
{
    // Wrapping follows the width, so the line count is known only after the layout.
    QTimer::singleShot(0, this, &MessageInput::fitHeight);
}
