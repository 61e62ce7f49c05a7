// The text of an input field, shared between the field and its caller.
#pragma once

#include <QObject>
#include <QString>

class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(const QString &text = {}, QObject *parent = nullptr)
        : QObject(parent)
        , m_text(text)
    {
    }

    const QString &text() const { return m_text; }
    void setText(const QString &text)
    {
        if (m_text == text)
            return;
        m_text = text;
        emit textChanged(m_text);
    }
    void clear() { setText(QString()); }

signals:
    void textChanged(const QString &text);

private:
    QString m_text;
};
