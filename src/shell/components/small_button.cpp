/*
 * Shows a rounded text button through an inner Face widget, which measures and paints the caption
 * from the owner's text and options. Without a press colour, or when disabled, Face also fills the
 * background; with one, Face stays transparent and the base class is given both colours to swap. A
 * change of options must go through apply(), which brings the base class, the size policy and the
 * painting into line.
 */
#include "shell/components/small_button.h"

#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/quil_font.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr QRgb kDisabledGrey = 0xFFBDBDBD;
}

class SmallButton::Face : public QWidget {
public:
    explicit Face(SmallButton *owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        // Hover and press must reach the button itself, whose state paintEvent() reads.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QMarginsF padding() const
    {
        return m_owner->m_options.padding.value_or(QMarginsF(16, 0, 16, 0));
    }

    // The width is the text plus side padding, but at least minWidth: if one r were one pixel, a
    // 60-pixel text with the default padding would make 92 and be raised to 100, while an 80-pixel
    // text would give 112. For the height, an explicit value wins, then the font height plus given
    // padding, then 56 r.
    QSizeF contentSize() const
    {
        const Options &o = m_owner->m_options;
        const QFontMetricsF fm(QuilFont::make(sp(o.fontSize), QFont::Medium));
        const QMarginsF pad = padding();
        const qreal w = qMax(
            r(o.minWidth), fm.horizontalAdvance(m_owner->m_text) + r(pad.left() + pad.right()));
        qreal h;
        if (o.height)
            h = r(*o.height);
        else if (o.padding)
            h = fm.height() + r(pad.top() + pad.bottom());
        else
            h = r(56);
        return { w, h };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const Options &o = m_owner->m_options;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QRectF box = QRectF(rect());
        const QColor face = m_owner->faceColor();
        QPainterPath path;
        path.addRoundedRect(box, r(o.radius), r(o.radius));
        // A transparent face skips the hover light as well, so that light appears only where Face
        // paints the background.
        if (face.isValid() && face.alpha() > 0) {
            p.fillPath(path, face);
            // A faint light under the mouse, so the button answers before it is pressed.
            if (m_owner->isHovered() && m_owner->isEnabled() && !m_owner->isPressed())
                p.fillPath(path, QColor(255, 255, 255, 28));
        }
        p.setFont(QuilFont::make(sp(o.fontSize), QFont::Medium));
        p.setPen(m_owner->shownTextColor());
        const QMarginsF pad = padding();
        p.drawText(box.adjusted(r(pad.left()), r(pad.top()), -r(pad.right()), -r(pad.bottom())),
            Qt::AlignCenter | Qt::TextSingleLine, m_owner->m_text);
    }

private:
    SmallButton *m_owner;
};

SmallButton::SmallButton(
    std::function<void()> onTap, const QString &text, const Options &options, QWidget *parent)
    : QuilButtonWidget(nullptr, std::move(onTap), parent)
    , m_text(text)
    , m_options(options)
{
    m_face = new Face(this);
    setChild(m_face);
    // Face draws its own light under the mouse.
    setHoverHighlight(false);
    // Must come after m_face is set, since apply() repaints it and sizeHint() measures through it.
    apply();
}

SmallButton::SmallButton(std::function<void()> onTap, const QString &text, QWidget *parent)
    : SmallButton(std::move(onTap), text, Options {}, parent)
{
}

void SmallButton::setText(const QString &text)
{
    m_text = text;
    // The width depends on the text, so the layout has to ask for the size again.
    updateGeometry();
    update();
    m_face->update();
}

void SmallButton::setDisable(bool disable)
{
    m_options.disable = disable;
    apply();
}

void SmallButton::apply()
{
    setRadius(r(m_options.radius));
    if (m_options.pressBgColor && !m_options.disable) {
        setColor(m_options.bgColor.value_or(AppTheme::current().primary));
        setPressedColor(m_options.pressBgColor);
    } else {
        // Clears colours left from an earlier call, so a disabled button shows only the grey
        // painted by Face.
        setColor(std::nullopt);
        setPressedColor(std::nullopt);
    }
    setEnabled(!m_options.disable);
    // bigButton lets the layout stretch the width; the height stays at the hint either way.
    setSizePolicy(
        m_options.bigButton ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
    update();
    m_face->update();
}

// Disabled wins over a press colour, and a press colour over the plain background.
QColor SmallButton::faceColor() const
{
    if (m_options.disable)
        return QColor::fromRgba(kDisabledGrey);
    if (m_options.pressBgColor)
        return QColor(Qt::transparent); // the button's own background shows through
    return m_options.bgColor.value_or(AppTheme::current().primary);
}

QColor SmallButton::shownTextColor() const
{
    return m_options.disable ? QColor(Qt::white) : m_options.textColor;
}

QSize SmallButton::sizeHint() const
{
    const QSizeF s = m_face->contentSize();
    // Rounded up, so a fraction of a pixel is not cut from the text: 112.3 becomes 113.
    return { qCeil(s.width()), qCeil(s.height()) };
}
