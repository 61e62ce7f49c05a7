// The text input of forms and search rows: no border of its own, a hint, a clear button while it
// holds text, and for passwords an eye button that reveals the text.
#pragma once

#include "shell/components/text_controller.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLineEdit;
class QPlainTextEdit;

class InputField : public QWidget {
    Q_OBJECT
public:
    enum class KeyboardType { text, multiline, number, phone, email, url };
    // What Enter does; in a multi-line field `none` and `newline` insert a line break.
    enum class TextInputAction { none, done, search, send, next, go, newline };
    using InputFormatter = std::function<QString(const QString &)>;

    struct Options {
        QString text;
        TextController *controller = nullptr; // none: the field makes its own
        QWidget *icon = nullptr; // shown before the text
        bool obscureText = false;
        bool showClear = true;
        std::optional<int> maxLines = 1; // none: unlimited
        std::optional<int> minLines;
        std::optional<int> maxLength; // characters; no counter is shown
        std::optional<KeyboardType> keyboardType;
        TextInputAction textInputAction = TextInputAction::none;
        QList<InputFormatter> inputFormatters;
        Qt::Alignment textAlign = Qt::AlignLeft;
        bool autofocus = false;
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
    };

    static constexpr QRgb kTextColor = 0xFF222222;
    static constexpr QRgb kHintColor = 0xFF9E9E9E;

    InputField(const QString &hintText, const Options &options, QWidget *parent = nullptr);
    explicit InputField(const QString &hintText, QWidget *parent = nullptr);
    ~InputField() override;

    TextController *controller() const { return m_controller; }
    QString text() const { return m_lastText; }
    QString hintText() const { return m_hint; }

    bool isSingleLine() const;
    bool clearVisible() const;
    bool eyeVisible() const;
    bool isRevealed() const { return m_reveal; }
    bool isTextHidden() const { return m_options.obscureText && !m_reveal; }
    // "assets/images/show.png" while revealed, "assets/images/hide.png" while hidden.
    QString eyeAsset() const;
    // Top for unlimited or more than three lines, else centre.
    Qt::Alignment buttonAlignment() const;

    // The editor: a QLineEdit in single-line mode, else a QPlainTextEdit.
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *textEdit() const { return m_plain; }
    QWidget *clearButton() const;
    QWidget *eyeButton() const;

    // Runs the clear button: empties the text and reports "".
    void clear();
    void toggleReveal();

protected:
    void showEvent(QShowEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    class IconButton;
    void editorEdited(const QString &text);
    void controllerChanged(const QString &text);
    void setEditorText(const QString &text);
    QString editorText() const;
    void refresh();
    void applyEcho();
    void fitPlainHeight();
    void submit();

    QString m_hint;
    Options m_options;
    QPointer<TextController> m_controller;
    bool m_ownController = false;
    QString m_lastText;
    bool m_reveal = false;
    bool m_settingText = false;
    bool m_focusedOnce = false;
    QHBoxLayout *m_row = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    IconButton *m_clear = nullptr;
    IconButton *m_eye = nullptr;
};
