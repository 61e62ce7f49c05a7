// Makes an area (the chat composer) a target for files dragged from the desktop: a grey veil with
// "Release to send" while files hover, and the dropped paths handed on in the order reported.
#pragma once

#include <QVariantMap>
#include <QWidget>
#include <functional>

class QDragEnterEvent;
class QDropEvent;
class QLabel;

class DropInput : public QWidget {
    Q_OBJECT
public:
    static constexpr QRgb kVeilColor = 0x649E9E9E;

    DropInput(QWidget *child, const QVariantMap &chat, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    const QVariantMap &chat() const { return m_chat; }
    void setChat(const QVariantMap &chat) { m_chat = chat; }
    bool isHovering() const { return m_hovering; }
    QWidget *veil() const { return m_veil; }

    // Called with the dropped files and the chat, besides the signal.
    void setOnFiles(std::function<void(const QStringList &, const QVariantMap &)> cb)
    {
        m_onFiles = std::move(cb);
    }

    // Hands the dropped paths on; nothing happens for an empty list.
    void sendFiles(const QStringList &files);

signals:
    void filesDropped(const QStringList &files, const QVariantMap &chat);

protected:
    void dragEnterEvent(QDragEnterEvent *) override;
    void dragMoveEvent(QDragMoveEvent *) override;
    void dragLeaveEvent(QDragLeaveEvent *) override;
    void dropEvent(QDropEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void watch(QWidget *w);
    void setHovering(bool on);
    void entered(QDropEvent *e);
    void left();
    void dropped(QDropEvent *e);

    QWidget *m_child;
    QVariantMap m_chat;
    QWidget *m_veil;
    bool m_hovering = false;
    quint64 m_dragSeq = 0;
    std::function<void(const QStringList &, const QVariantMap &)> m_onFiles;
};
