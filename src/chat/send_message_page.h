// The forward confirmation: the chosen chats' avatars, the message previewed by the bubbles'
// painters, an extra text; Send forwards to each chat in turn.
#pragma once

#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class InputField;
class QuilButtonWidget;

class SendMessagePage : public QWidget {
    Q_OBJECT
public:
    SendMessagePage(QVariantList chats, QVariantMap message, QString text, bool cannotSend,
        std::function<void()> onSent, QWidget *parent = nullptr);

    void setExtraText(const QString &text);
    QString extraText() const { return m_text; }
    // Set while the preview could not be drawn (a broken image, a video without thumbnail).
    bool cannotSend() const { return m_cannotSend; }
    QWidget *preview() const { return m_preview; }
    QuilButtonWidget *cancelButton() const { return m_cancel; }
    QuilButtonWidget *sendButton() const { return m_send; }
    // Forwards to every chosen chat; then closes and calls onSent. A failure shows "Send failed"
    // and keeps the dialog.
    QCoro::Task<> send();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *e) override;

private:
    QWidget *makePreview();

    QVariantList m_chats;
    QVariantMap m_message;
    QString m_text;
    bool m_cannotSend = false;
    std::function<void()> m_onSent;
    InputField *m_input = nullptr;
    QWidget *m_preview = nullptr;
    QuilButtonWidget *m_cancel = nullptr;
    QuilButtonWidget *m_send = nullptr;
};
