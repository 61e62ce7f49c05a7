/*
 * Lays out a painted mark and an optional child in a row, and treats the whole row as one tap
 * target. Mark and child let the pointer through, so press and release arrive at the row, which
 * calls the handler. A tap does not change the mark; that happens when the caller uses
 * setChecked(). The static paintMark() draws the same mark without a widget.
 */
#include "shell/components/quil_check_box.h"

#include "foundation/units.h"
#include "shell/components/asset_icon.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>

// Reads the checked state from its owner at each paint and stores none, so setChecked() only has
// to ask it for an update.
class QuilCheckBox::Mark : public QWidget {
public:
    explicit Mark(QuilCheckBox *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        setFixedSize(markSize(), markSize());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // Only the area inside the contents margins is painted, which is how setBoxMargin() leaves
        // space around the mark.
        paintMark(p, contentsRect(), m_owner->isChecked());
    }

private:
    QuilCheckBox *m_owner;
};

int QuilCheckBox::markSize()
{
    return ri(36);
}

void QuilCheckBox::paintMark(QPainter &p, const QRect &box, bool checked)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    AssetIcon::paint(p, QRectF(box), markAssetOf(checked));
    p.restore();
}

QuilCheckBox::QuilCheckBox(
    QWidget *child, bool checked, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onTap(std::move(onTap))
    , m_checked(checked)
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_mark = new Mark(this);
    m_row->addWidget(m_mark, 0, Qt::AlignVCenter);
    if (m_child) {
        // The label never sees the pointer: a tap anywhere on the row is the check box's.
        m_child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Reaches the descendants that exist now; widgets added to the child later are not
        // covered.
        for (QWidget *w : m_child->findChildren<QWidget *>())
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_row->addWidget(m_child, 1);
    }
    setCursor(Qt::PointingHandCursor);
}

void QuilCheckBox::setChecked(bool checked)
{
    m_checked = checked;
    m_mark->update();
}

void QuilCheckBox::setMargin(const QMargins &margin)
{
    m_row->setContentsMargins(margin);
}

// Grows the widget by the margins so the mark keeps its size: if markSize() is 36, margins of 10
// left and right give a width of 56 with 36 left for the mark. Each call starts from markSize(),
// so margins replace the earlier ones and do not add up.
void QuilCheckBox::setBoxMargin(const QMargins &margin)
{
    m_mark->setFixedSize(
        markSize() + margin.left() + margin.right(), markSize() + margin.top() + margin.bottom());
    m_mark->setContentsMargins(margin);
    m_mark->update();
}

void QuilCheckBox::setCrossAxisAlignment(Qt::Alignment alignment)
{
    m_row->setAlignment(m_mark, alignment);
}

QString QuilCheckBox::markAssetOf(bool checked)
{
    return QStringLiteral("assets/images/radio_%1.png").arg(checked ? 1 : 0);
}

QString QuilCheckBox::markAsset() const
{
    return markAssetOf(m_checked);
}

void QuilCheckBox::mousePressEvent(QMouseEvent *e)
{
    e->accept();
    // Pressing another button while the left one is held clears the flag, so that gesture no
    // longer counts as a tap.
    m_pressed = e->button() == Qt::LeftButton;
}

void QuilCheckBox::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    // Both ends of the gesture must be the left button, and the release must fall inside the row;
    // dragging off it cancels the tap.
    const bool tap
        = m_pressed && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
    // Cleared before the handler runs, so the next gesture starts afresh whatever the handler
    // does.
    m_pressed = false;
    if (tap && m_onTap)
        m_onTap();
}
