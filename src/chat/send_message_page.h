// The forward confirmation in its plain form: the chosen chats, the message's preview and an
// extra text; Send forwards to each chat in turn.
#pragma once

#include <QVariantList>
#include <QVariantMap>
#include <QWidget>
#include <functional>

#include <qcorotask.h>

class QLineEdit;

class SendMessagePage : public QWidget {
    Q_OBJECT
public:
    SendMessagePage(QVariantList chats, QVariantMap message, QString text, bool cannotSend,
        std::function<void()> onSent, QWidget *parent = nullptr);

    void setExtraText(const QString &text);
    // Forwards to every chosen chat; then closes and calls onSent. A failure shows "Send failed"
    // and keeps the dialog.
    QCoro::Task<> send();

private:
    QVariantList m_chats;
    QVariantMap m_message;
    QString m_text;
    bool m_cannotSend = false;
    std::function<void()> m_onSent;
    QLineEdit *m_input = nullptr;
};
