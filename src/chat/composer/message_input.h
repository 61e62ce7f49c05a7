// The composer's text field: plain text in a rounded box, 1 to 10 lines high before it scrolls,
// Enter (with any modifier) submits without a line break.
#pragma once

#include <QPlainTextEdit>
#include <QWidget>
#include <functional>

class MessageInput : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kBackground = 0xFFF6F9FB;
    static constexpr int kMinLines = 1;
    static constexpr int kMaxLines = 10;

    using SubmitCallback = std::function<void(const QString &text)>;

    explicit MessageInput(SubmitCallback onSubmit, const QString &hintText = {},
        QRgb background = kBackground, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QString text() const { return m_editor->toPlainText(); }
    void setText(const QString &text);
    void clear() { m_editor->clear(); }
    // Lines the field shows now (wrapped lines, 1 to 10).
    int visibleLines() const { return m_visibleLines; }

signals:
    void textChanged(const QString &text);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *e) override;
    void showEvent(QShowEvent *) override;
    void resizeEvent(QResizeEvent *) override;

private:
    class Editor;
    void fitHeight();

    QPlainTextEdit *m_editor;
    SubmitCallback m_onSubmit;
    QColor m_background;
    int m_visibleLines = 1;
    bool m_focusedOnce = false;
};
