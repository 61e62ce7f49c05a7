// The one text selection of the window: which painted text holds it (a key, such as a message
// uuid) and its range. A press anywhere that no text takes ends it, as does hideTextToolbar().
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class TextSelectionOwner : public QObject {
    Q_OBJECT
public:
    static TextSelectionOwner &instance();

    // The holder's key; empty when no text holds the selection (or the caret).
    QString key() const { return m_key; }
    bool holds(const QString &key) const { return !m_key.isEmpty() && m_key == key; }
    int anchor() const { return m_anchor; }
    int cursor() const { return m_cursor; }
    int start() const { return qMin(m_anchor, m_cursor); }
    int end() const { return qMax(m_anchor, m_cursor); }
    bool collapsed() const { return m_anchor == m_cursor; }
    // The view that shows the holder.
    QWidget *host() const { return m_host; }

    // The text `key` shown in `host` takes the selection; the previous holder is repainted.
    // `repaint` draws the holder again when the selection changes or ends.
    void take(
        const QString &key, int anchor, int cursor, QWidget *host, std::function<void()> repaint);
    // Moves the holder's range.
    void setRange(int anchor, int cursor);
    // The holder saw the press now being handled (a right click on it): the selection stays.
    void keep() { m_pressPending = false; }
    // Ends the selection and repaints its text.
    void clear();

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TextSelectionOwner() = default;
    void repaintHolder();

    QString m_key;
    int m_anchor = 0;
    int m_cursor = 0;
    QPointer<QWidget> m_host;
    std::function<void()> m_repaint;
    bool m_filtering = false;
    // A press in the holder's host that no text took by the next turn of the event loop.
    bool m_pressPending = false;
    quint64 m_lastPressTime = 0;
    QPointF m_lastPressAt;
};
