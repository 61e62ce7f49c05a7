/*
 * Accepts files dragged onto an area or the widgets watched inside it, and shows a veil meanwhile.
 * Drag events come through the area's own handlers or, for watched widgets, through eventFilter();
 * both paths meet in entered(), left() and dropped(). m_dragSeq rises with every accepted enter,
 * move and drop, which tells a delayed leave whether the drag went on. dropped() collects the
 * local paths, and sendFiles() hands them out.
 */
#include "shell/components/drop_input.h"

#include "foundation/lg.h"
#include "shell/components/quil_font.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {
class Veil : public QWidget {
public:
    explicit Veil(QWidget *parent)
        : QWidget(parent)
    {
        // The veil is raised above the content, so it must let the pointer through to the widgets
        // below.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.fillRect(rect(), QColor::fromRgba(DropInput::kVeilColor));
        p.setPen(Qt::white);
        p.setFont(QuilFont::make(16));
        p.drawText(rect(), Qt::AlignCenter, lg(QStringLiteral("Release to send")));
    }
};

// URLs of every kind pass here; picking out the local files is left to dropped().
bool carriesFiles(const QMimeData *mime)
{
    return mime && mime->hasUrls();
}
} // namespace

DropInput::DropInput(QWidget *child, const QVariantMap &chat, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_chat(chat)
{
    setAcceptDrops(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
    watch(m_child);
    // The veil lies outside the layout, so resizeEvent() and setHovering() have to size it.
    m_veil = new Veil(this);
    m_veil->hide();
}

void DropInput::watch(QWidget *w)
{
    // Editors inside the area take drops themselves; files go to the area instead.
    w->installEventFilter(this);
    for (QWidget *c : w->findChildren<QWidget *>())
        c->installEventFilter(this);
}

void DropInput::resizeEvent(QResizeEvent *)
{
    m_veil->setGeometry(rect());
}

void DropInput::setHovering(bool on)
{
    if (m_hovering == on)
        return;
    m_hovering = on;
    m_veil->setGeometry(rect());
    m_veil->setVisible(on);
    if (on)
        m_veil->raise();
}

void DropInput::entered(QDropEvent *e)
{
    // Moves count too, so any further drag event over the area voids a leave still waiting in
    // left().
    ++m_dragSeq;
    e->setDropAction(Qt::CopyAction);
    e->accept();
    setHovering(true);
}

void DropInput::left()
{
    // Moving between the widgets of the area leaves one and enters the next in the same turn;
    // only a leave that no enter follows ends the hover.
    const quint64 seq = m_dragSeq;
    // If a leave stores 7 and the enter on the next widget makes it 8 before the timer fires, the
    // numbers differ and the veil stays.
    QTimer::singleShot(0, this, [this, seq] {
        if (seq == m_dragSeq)
            setHovering(false);
    });
}

void DropInput::dropped(QDropEvent *e)
{
    // Voids a waiting leave as well, since the hover ends right here.
    ++m_dragSeq;
    setHovering(false);
    e->setDropAction(Qt::CopyAction);
    e->accept();
    QStringList files;
    const QList<QUrl> urls = e->mimeData() ? e->mimeData()->urls() : QList<QUrl>();
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files.append(url.toLocalFile());
    }
    sendFiles(files);
}

void DropInput::sendFiles(const QStringList &files)
{
    if (files.isEmpty())
        return;
    // The callback runs before the signal; an owner that uses both receives the same files twice.
    if (m_onFiles)
        m_onFiles(files, m_chat);
    emit filesDropped(files, m_chat);
}

void DropInput::dragEnterEvent(QDragEnterEvent *e)
{
    if (carriesFiles(e->mimeData()))
        entered(e);
}

void DropInput::dragMoveEvent(QDragMoveEvent *e)
{
    if (carriesFiles(e->mimeData()))
        entered(e);
}

void DropInput::dragLeaveEvent(QDragLeaveEvent *)
{
    left();
}

void DropInput::dropEvent(QDropEvent *e)
{
    dropped(e);
}

bool DropInput::eventFilter(QObject *watched, QEvent *e)
{
    switch (e->type()) {
    case QEvent::ChildAdded:
        // Widgets added later to a watched one get the filter too, so their drags also reach the
        // area.
        if (auto *w = qobject_cast<QWidget *>(static_cast<QChildEvent *>(e)->child()))
            w->installEventFilter(this);
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *de = static_cast<QDropEvent *>(e);
        if (carriesFiles(de->mimeData())) {
            entered(de);
            // Keeps the event from the child, which might otherwise insert the URLs as text.
            return true;
        }
        break;
    }
    case QEvent::DragLeave:
        // Not consumed: the child still gets the leave and can clear its own drag state.
        if (m_hovering)
            left();
        break;
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(e);
        // While the veil shows, the drop belongs to the area whatever it carries; without local
        // files dropped() just hides the veil and sendFiles() returns early.
        if (m_hovering || carriesFiles(de->mimeData())) {
            dropped(de);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, e);
}
