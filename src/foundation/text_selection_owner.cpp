#include "foundation/text_selection_owner.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

TextSelectionOwner &TextSelectionOwner::instance()
{
    static TextSelectionOwner *owner = new TextSelectionOwner;
    return *owner;
}

void TextSelectionOwner::take(
    const QString &key, int anchor, int cursor, QWidget *host, std::function<void()> repaint)
{
    m_pressPending = false;
    if (!holds(key) || m_host != host)
        repaintHolder();
    m_key = key;
    m_anchor = anchor;
    m_cursor = cursor;
    m_host = host;
    m_repaint = std::move(repaint);
    if (!m_filtering && qApp) {
        qApp->installEventFilter(this);
        m_filtering = true;
    }
    repaintHolder();
    emit changed();
}

void TextSelectionOwner::setRange(int anchor, int cursor)
{
    if (m_key.isEmpty() || (anchor == m_anchor && cursor == m_cursor))
        return;
    m_anchor = anchor;
    m_cursor = cursor;
    repaintHolder();
    emit changed();
}

void TextSelectionOwner::clear()
{
    m_pressPending = false;
    if (m_filtering && qApp) {
        qApp->removeEventFilter(this);
        m_filtering = false;
    }
    if (m_key.isEmpty())
        return;
    const std::function<void()> repaint = std::move(m_repaint);
    m_key.clear();
    m_anchor = m_cursor = 0;
    m_repaint = {};
    if (m_host && repaint)
        repaint();
    m_host.clear();
    emit changed();
}

void TextSelectionOwner::repaintHolder()
{
    if (m_host && m_repaint)
        m_repaint();
}

bool TextSelectionOwner::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::MouseButtonPress || m_key.isEmpty() || !watched->isWidgetType())
        return false;
    // A press that nobody accepts travels on to the parents as a copy; only where it landed
    // counts.
    auto *press = static_cast<QMouseEvent *>(event);
    if (press->timestamp() == m_lastPressTime && press->globalPosition() == m_lastPressAt)
        return false;
    m_lastPressTime = press->timestamp();
    m_lastPressAt = press->globalPosition();
    auto *w = static_cast<QWidget *>(watched);
    if (!m_host || (w != m_host && !m_host->isAncestorOf(w))) {
        clear();
        return false;
    }
    // A press in the holder's view: the text it lands on takes the selection while the press is
    // handled; when none does (a press beside the text), the selection ends.
    m_pressPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pressPending)
            clear();
    });
    return false;
}
