/*
 * Builds a search row from a painted rounded box around an InputField and an optional cancel
 * label. Typing and submitting go straight to the caller's callbacks through the field. The label
 * has no click signal, so this widget filters its mouse events and turns a press and release on it
 * into cancel(). That runs the caller's handler if there is one, and otherwise asks the navigator
 * to pop the page.
 */
#include "shell/components/quil_search_box.h"

#include "foundation/lg.h"
#include "foundation/my_navigator.h"
#include "shell/components/asset_icon.h"
#include "shell/components/input_field.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
QWidget *searchIcon(qreal size, QWidget *parent)
{
    // The widget takes whole pixels while the icon keeps its exact size: 17.5 gives an 18 by 18
    // widget with a 17.5 icon in it.
    return PaintedBox::glyph(
        QSize(qCeil(size), qCeil(size)),
        [size](QPainter &p, const QRectF &) {
            AssetIcon::paint(
                p, QRectF(0, 0, size, size), QStringLiteral("assets/images/search.png"));
        },
        parent);
}

class RoundedBox : public QWidget {
public:
    RoundedBox(QColor color, qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_color(color)
        , m_radius(radius)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // Painting the contents rectangle leaves the margin clear. With 15 at the right, a box
        // widget 300 wide paints 285.
        path.addRoundedRect(QRectF(contentsRect()).adjusted(0, 0, 0, 0), m_radius, m_radius);
        p.fillPath(path, m_color);
    }

private:
    QColor m_color;
    qreal m_radius;
};
} // namespace

QuilSearchBox::QuilSearchBox(std::function<void(const QString &)> onChanged,
    std::function<void(const QString &)> onSubmitted, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_options(options)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(m_options.outMargin.toMargins());
    row->setSpacing(0);

    // The box paints inside its margin: the margin is kept as the box widget's contents margin.
    m_box = new RoundedBox(m_options.bgColor, m_options.radius, this);
    const QMarginsF margin = boxMargin();
    m_box->setContentsMargins(margin.toMargins());
    auto *inner = new QHBoxLayout(m_box);
    // The layout works inside the widget's contents margin, so this padding counts from the
    // painted edge and not from the widget's edge.
    inner->setContentsMargins(m_options.padding.toMargins());
    inner->setSpacing(0);

    InputField::Options fo;
    fo.text = m_options.keyword;
    fo.icon = searchIcon(m_options.iconSize, nullptr);
    fo.textInputAction = InputField::TextInputAction::search;
    fo.autofocus = m_options.autofocus;
    fo.onChanged = std::move(onChanged);
    fo.onSubmitted = std::move(onSubmitted);
    // Only an unset hint falls back to the translated default; an empty string set by the caller
    // is kept as it is.
    m_field = new InputField(m_options.hintText.value_or(lg(QStringLiteral("Search"))), fo, m_box);
    inner->addWidget(m_field);
    row->addWidget(m_box, 1);

    if (m_options.showCancel) {
        m_cancel = new QLabel(lg(QStringLiteral("Cancel")), this);
        m_cancel->setFont(QuilFont::make(14));
        QPalette pal = m_cancel->palette();
        pal.setColor(QPalette::WindowText, QColor::fromRgba(kCancelColor));
        m_cancel->setPalette(pal);
        m_cancel->setCursor(Qt::PointingHandCursor);
        // Installed only when the label exists. Without it m_cancel stays null and the filter
        // matches nothing.
        m_cancel->installEventFilter(this);
        row->addWidget(m_cancel, 0, Qt::AlignVCenter);
    }
}

QuilSearchBox::QuilSearchBox(std::function<void(const QString &)> onChanged,
    std::function<void(const QString &)> onSubmitted, QWidget *parent)
    : QuilSearchBox(std::move(onChanged), std::move(onSubmitted), Options {}, parent)
{
}

QMarginsF QuilSearchBox::boxMargin() const
{
    // A margin set by the caller wins even if it is all zero. The default keeps 15 between box and
    // label, and nothing when there is no label to keep clear of.
    if (m_options.margin)
        return *m_options.margin;
    return m_options.showCancel ? QMarginsF(0, 0, 15, 0) : QMarginsF();
}

// The margin is outside the box, so the painted box leaves it out.
bool QuilSearchBox::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_cancel) {
        if (e->type() == QEvent::MouseButtonPress) {
            // Remembers that the press began on the label, so that a release alone never cancels.
            m_cancel->setProperty("pressed", true);
            QPalette pal = m_cancel->palette();
            pal.setColor(QPalette::WindowText, QColor::fromRgba(kCancelColor).darker(130));
            m_cancel->setPalette(pal);
            return true;
        }
        if (e->type() == QEvent::MouseButtonRelease) {
            // The colour is restored on every release, also when the pointer has left the label
            // and nothing is cancelled.
            QPalette pal = m_cancel->palette();
            pal.setColor(QPalette::WindowText, QColor::fromRgba(kCancelColor));
            m_cancel->setPalette(pal);
            const auto *me = static_cast<QMouseEvent *>(e);
            // Qt sends the release to the widget that took the press, wherever the pointer is by
            // then. The position test lets the user drag off the label to change their mind.
            if (m_cancel->property("pressed").toBool()
                && m_cancel->rect().contains(me->position().toPoint()))
                cancel();
            m_cancel->setProperty("pressed", false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

void QuilSearchBox::cancel()
{
    // A caller's handler replaces the pop entirely; it must close the page itself if that is
    // wanted.
    if (m_options.onCancel) {
        m_options.onCancel();
        return;
    }
    // The page that holds the box leaves, unless it refuses.
    if (MyNavigator *nav = MyNavigator::of(this))
        nav->maybePop();
}
