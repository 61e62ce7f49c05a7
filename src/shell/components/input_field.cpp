/*
 * Couples one Qt editor, a QLineEdit or a QPlainTextEdit, to a TextController and keeps the two in
 * step through m_lastText. A user edit reaches editorEdited, which runs the formatters, stores the
 * result, hands it to the controller and then calls onChanged. A change made on the controller
 * arrives in controllerChanged, which drops text equal to m_lastText, so the field's own updates
 * do not loop back. After construction, text set by code goes through setEditorText, whose
 * m_settingText flag keeps it from counting as a user edit.
 */
#include "shell/components/input_field.h"

#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/quil_font.h"
#include "shell/components/tap_area.h"
#include "shell/components/text_controller.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>

namespace {
constexpr qreal kFontSize = 26; // sp
constexpr qreal kStrutHeight = 1.2; // line height over font size
constexpr qreal kSingleLineBox = 42; // r
constexpr qreal kButtonSize = 36; // r

// Both editors and the line measure in fitPlainHeight take their font from here, so a new size
// reaches them together.
QFont fieldFont()
{
    return QuilFont::make(sp(kFontSize));
}

// Hints steer input methods such as on-screen keyboards; they do not filter what a hardware
// keyboard types. Restricting the text itself is the job of inputFormatters.
Qt::InputMethodHints hintsFor(InputField::KeyboardType type)
{
    switch (type) {
    case InputField::KeyboardType::number:
        return Qt::ImhFormattedNumbersOnly;
    case InputField::KeyboardType::phone:
        return Qt::ImhDialableCharactersOnly;
    case InputField::KeyboardType::email:
        return Qt::ImhEmailCharactersOnly;
    case InputField::KeyboardType::url:
        return Qt::ImhUrlCharactersOnly;
    case InputField::KeyboardType::multiline:
        return Qt::ImhMultiLine;
    case InputField::KeyboardType::text:
        break;
    }
    return Qt::ImhNone;
}
} // namespace

// The clear and eye buttons: a painted glyph that answers the pointer.
class InputField::IconButton : public TapArea {
public:
    IconButton(std::function<QString()> asset, std::function<void()> onTap, QWidget *parent)
        : TapArea(std::move(onTap), parent)
        , m_asset(std::move(asset))
    {
        // The button is larger than its glyph: with a scale of 1, a 36 px glyph sits in a 44 by 40
        // px box.
        setFixedSize(ri(kButtonSize) + 8, ri(kButtonSize) + 4);
        // A click on the button must not take the keyboard focus from the editor, so typing can go
        // on after a clear or reveal.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setOpacity(isPressed() ? 0.6 : (isHovered() ? 1.0 : 0.85));
        const qreal s = r(kButtonSize);
        AssetIcon::paint(p, QRectF((width() - s) / 2, (height() - s) / 2, s, s), m_asset());
    }

private:
    // Asked again at each paint, so the eye can change its picture without the button being told.
    std::function<QString()> m_asset;
};

InputField::InputField(const QString &hintText, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_hint(hintText)
    , m_options(options)
{
    // The field's own controller, unless the caller shares one; either way it starts with `text`.
    m_controller = m_options.controller;
    if (!m_controller) {
        m_controller = new TextController({}, this);
        m_ownController = true;
    }
    m_lastText = m_options.text;
    // Set before the connect below, so the starting text does not come back through
    // controllerChanged while the editor is still missing.
    m_controller->setText(m_lastText);
    connect(m_controller, &TextController::textChanged, this, &InputField::controllerChanged);

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    if (m_options.icon) {
        // The field takes ownership of the icon, so one icon widget cannot serve two fields.
        m_options.icon->setParent(this);
        m_row->addWidget(m_options.icon, 0, Qt::AlignVCenter);
        m_row->addSpacing(ri(12));
    }

    const QFont font = fieldFont();
    // An explicit keyboard type wins; otherwise maxLines decides, so 3 or unlimited lines give the
    // multiline hint.
    const KeyboardType keyboard = m_options.keyboardType.value_or(
        m_options.maxLines == 1 ? KeyboardType::text : KeyboardType::multiline);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, QColor::fromRgba(kTextColor));
    pal.setColor(QPalette::PlaceholderText, QColor::fromRgba(kHintColor));
    pal.setColor(QPalette::Base, Qt::transparent);

    if (m_options.maxLines == 1) {
        m_line = new QLineEdit(this);
        m_line->setFrame(false);
        m_line->setFont(font);
        m_line->setPalette(pal);
        m_line->setPlaceholderText(m_hint);
        m_line->setAlignment(m_options.textAlign | Qt::AlignVCenter);
        m_line->setTextMargins(0, 0, 0, 0);
        m_line->setContentsMargins(0, 0, 0, 0);
        m_line->setAttribute(Qt::WA_MacShowFocusRect, false);
        // Hidden text shows as bullets.
        m_line->setStyleSheet(
            QStringLiteral("QLineEdit{border:none;background:transparent;padding:0;"
                           "lineedit-password-character:8226;}"));
        if (m_options.obscureText) {
            // A Latin face first, so the bullets are round and evenly spaced.
            QFont bullets = font;
            bullets.setFamilies(
                QStringList { QStringLiteral("Segoe UI"), QStringLiteral("DejaVu Sans") }
                + QuilFont::families());
            m_line->setFont(bullets);
        }
        if (m_options.maxLength)
            m_line->setMaxLength(*m_options.maxLength);
        m_line->setInputMethodHints(hintsFor(keyboard));
        m_line->setText(m_lastText);
        const int strut = qCeil(sp(kFontSize) * kStrutHeight);
        // With a scale of 1 the strut is 26 * 1.2 = 31.2, rounded up to 32, and a plain
        // single-line field is raised to 42. Setting minLines keeps the QLineEdit but leaves it at
        // 32.
        m_line->setFixedHeight(isSingleLine() ? qMax(strut, ri(kSingleLineBox)) : strut);
        connect(m_line, &QLineEdit::textEdited, this, &InputField::editorEdited);
        connect(m_line, &QLineEdit::returnPressed, this, &InputField::submit);
        m_row->addWidget(m_line, 1, Qt::AlignVCenter);
    } else {
        m_plain = new QPlainTextEdit(this);
        m_plain->setFrameShape(QFrame::NoFrame);
        m_plain->setFont(font);
        m_plain->setPalette(pal);
        m_plain->setPlaceholderText(m_hint);
        m_plain->setStyleSheet(
            QStringLiteral("QPlainTextEdit{border:none;background:transparent;}"));
        m_plain->document()->setDocumentMargin(0);
        m_plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        m_plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_plain->setInputMethodHints(hintsFor(keyboard));
        // Tab moves on to the next widget instead of inserting a tab character, as it does in a
        // QLineEdit.
        m_plain->setTabChangesFocus(true);
        m_plain->installEventFilter(this);
        QTextOption opt = m_plain->document()->defaultTextOption();
        opt.setAlignment(m_options.textAlign);
        m_plain->document()->setDefaultTextOption(opt);
        m_plain->setPlainText(m_lastText);
        // Unlike QLineEdit::textEdited, this signal also fires when code sets the text, hence the
        // m_settingText check.
        connect(m_plain, &QPlainTextEdit::textChanged, this, [this] {
            if (m_settingText)
                return;
            QString t = m_plain->toPlainText();
            // QPlainTextEdit has no length limit of its own, so the excess is cut after the edit:
            // with a limit of 5, "abcdefg" becomes "abcde" and the cursor goes to the end.
            if (m_options.maxLength && t.size() > *m_options.maxLength) {
                setEditorText(t.left(*m_options.maxLength));
                t = m_plain->toPlainText();
            }
            editorEdited(t);
        });
        connect(m_plain->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, this, &InputField::fitPlainHeight);
        m_row->addWidget(
            m_plain, 1, buttonAlignment() == Qt::AlignTop ? Qt::AlignTop : Qt::AlignVCenter);
        // The starting text was set before the layout signal was connected, so the first height
        // has to be set here.
        fitPlainHeight();
    }

    m_clear = new IconButton(
        [] { return QStringLiteral("assets/images/cancel.png"); }, [this] { clear(); }, this);
    m_eye = new IconButton([this] { return eyeAsset(); }, [this] { toggleReveal(); }, this);
    m_row->addWidget(m_clear, 0, buttonAlignment());
    m_row->addWidget(m_eye, 0, buttonAlignment());
    if (m_line)
        m_row->setAlignment(
            m_line, buttonAlignment() == Qt::AlignTop ? Qt::AlignTop : Qt::AlignVCenter);
    applyEcho();
    refresh();
}

InputField::InputField(const QString &hintText, QWidget *parent)
    : InputField(hintText, Options {}, parent)
{
}

// Defined here because IconButton is complete only in this file, and the conversion to QWidget
// needs the complete class.
QWidget *InputField::clearButton() const
{
    return m_clear;
}
QWidget *InputField::eyeButton() const
{
    return m_eye;
}

// The QPointer is null if a shared controller was destroyed first. The field's own controller is
// its child and goes with it.
InputField::~InputField()
{
    // A caller's controller stays the caller's: only stop listening to it.
    if (m_controller && !m_ownController)
        disconnect(m_controller, nullptr, this, nullptr);
}

bool InputField::isSingleLine() const
{
    return m_options.maxLines == 1 && !m_options.minLines;
}

bool InputField::clearVisible() const
{
    return !m_options.obscureText && m_options.showClear && !m_lastText.isEmpty();
}

bool InputField::eyeVisible() const
{
    return m_options.obscureText;
}

QString InputField::eyeAsset() const
{
    return m_reveal ? QStringLiteral("assets/images/show.png")
                    : QStringLiteral("assets/images/hide.png");
}

Qt::Alignment InputField::buttonAlignment() const
{
    return !m_options.maxLines || *m_options.maxLines > 3 ? Qt::AlignTop : Qt::AlignVCenter;
}

QString InputField::editorText() const
{
    return m_line ? m_line->text() : m_plain->toPlainText();
}

void InputField::setEditorText(const QString &text)
{
    // Setting equal text would still reset the cursor and selection, so it is skipped.
    if (editorText() == text)
        return;
    m_settingText = true;
    if (m_line) {
        m_line->setText(text);
    } else {
        m_plain->setPlainText(text);
        m_plain->moveCursor(QTextCursor::End);
    }
    m_settingText = false;
}

void InputField::editorEdited(const QString &edited)
{
    // Formatters run in list order, each on the result of the one before.
    QString text = edited;
    for (const InputFormatter &f : m_options.inputFormatters)
        text = f(text);
    if (text != edited) {
        // setText moves the cursor to the end, so its old position is put back, limited to the new
        // length: cursor 5 in "abcde" cut to "ab" becomes 2.
        const int cursor = m_line ? m_line->cursorPosition() : 0;
        setEditorText(text);
        if (m_line)
            m_line->setCursorPosition(qMin(cursor, int(text.size())));
    }
    // Stored before the controller is told, so that its textChanged finds equal text in
    // controllerChanged and stops there.
    m_lastText = text;
    m_controller->setText(text);
    refresh();
    // Called last, so a callback that reads text() or the controller already finds the new value.
    if (m_options.onChanged)
        m_options.onChanged(text);
}

// Takes over text set on the controller from outside. Formatters do not run and onChanged is not
// called, so code that sets the controller gets no callback for its own change.
void InputField::controllerChanged(const QString &text)
{
    if (text == m_lastText)
        return;
    m_lastText = text;
    setEditorText(text);
    refresh();
}

void InputField::clear()
{
    // If the field held text, the controller's signal may already empty the editor and m_lastText;
    // the next steps then change nothing. onChanged is called here because controllerChanged does
    // not do it.
    m_controller->setText(QString());
    setEditorText(QString());
    m_lastText.clear();
    refresh();
    if (m_options.onChanged)
        m_options.onChanged(QString());
}

void InputField::toggleReveal()
{
    m_reveal = !m_reveal;
    applyEcho();
    refresh();
}

void InputField::applyEcho()
{
    if (m_line)
        m_line->setEchoMode(isTextHidden() ? QLineEdit::Password : QLineEdit::Normal);
}

void InputField::refresh()
{
    m_clear->setVisible(clearVisible());
    m_eye->setVisible(eyeVisible());
    // The eye's picture is looked up while painting, and setVisible on an already visible button
    // does not repaint it.
    m_eye->update();
    update();
}

void InputField::submit()
{
    m_lastText = editorText();
    refresh();
    if (m_options.onSubmitted)
        m_options.onSubmitted(m_lastText);
}

void InputField::fitPlainHeight()
{
    if (!m_plain)
        return;
    const qreal line = QFontMetricsF(fieldFont()).lineSpacing();
    // An unset or zero minLines counts as one line. With a line spacing of 30, minLines 2 gives a
    // floor of 60. The maxLines cap comes after the floor, so it wins if the two conflict.
    const int minLines = qMax(1, m_options.minLines.value_or(1));
    const qreal docHeight = m_plain->document()->size().height();
    qreal h = qMax(docHeight, minLines * line);
    if (m_options.maxLines)
        h = qMin(h, *m_options.maxLines * line);
    m_plain->setFixedHeight(qCeil(h) + 2);
}

void InputField::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // Focus is taken on the first show only; hiding and showing the field again leaves the focus
    // where the user put it.
    if (m_options.autofocus && !m_focusedOnce) {
        m_focusedOnce = true;
        if (m_line)
            m_line->setFocus(Qt::OtherFocusReason);
        else
            m_plain->setFocus(Qt::OtherFocusReason);
    }
}

bool InputField::eventFilter(QObject *watched, QEvent *e)
{
    // Watches the multi-line editor; a QLineEdit submits through returnPressed instead. With the
    // action `send`, Enter submits and Shift+Enter still reaches the editor. Returning true
    // swallows the key, so submitting adds no line break.
    if (watched == m_plain && e->type() == QEvent::KeyPress) {
        const auto *ke = static_cast<QKeyEvent *>(e);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        const auto action = m_options.textInputAction;
        if (enter && !(ke->modifiers() & Qt::ShiftModifier) && action != TextInputAction::none
            && action != TextInputAction::newline) {
            submit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}
