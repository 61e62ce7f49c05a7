/*
 * Builds the small parts the account forms are put together from. The free functions return
 * widgets without a parent, and the layout the caller adds them to gives them one. windowPage() is
 * the outer shell, setting the finished content into a scrolling page frame. BandTitle and
 * MainButton paint their text themselves instead of holding a label.
 */
#include "account/pages/form_widgets.h"

#include "foundation/app_theme.h"
#include "shell/components/asset_image.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/text_line_painter.h"
#include "shell/page_frame.h"
#include "shell/pc_control_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace FormWidgets {

QLabel *label(const QString &text, qreal px, QRgb color, bool bold)
{
    auto *l = new QLabel(text);
    l->setFont(QuilFont::make(px, bold ? QFont::DemiBold : QFont::Normal));
    // Only the text colour changes; the rest of the palette stays the widget's own.
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor::fromRgba(color));
    l->setPalette(pal);
    return l;
}

QWidget *divider()
{
    auto *line = new QWidget;
    line->setFixedHeight(1);
    PageFrame::paintBackground(line, QColor::fromRgba(kDivider));
    return line;
}

QuilButtonWidget *link(const QString &text, QRgb color, std::function<void()> onTap)
{
    auto *b = new QuilButtonWidget(label(text, 13, color), std::move(onTap));
    b->setHoverHighlight(false);
    return b;
}

QuilButtonWidget *mainButton(const QString &text, std::function<void()> onTap)
{
    auto *b = new QuilButtonWidget(new MainButton(text), std::move(onTap));
    b->setHoverHighlight(false);
    return b;
}

InputField *iconField(const QString &hint, const QString &icon, bool hidden,
    InputField::TextInputAction enter, std::function<void(const QString &)> onChanged,
    std::function<void(const QString &)> onSubmitted)
{
    InputField::Options o;
    o.icon = new AssetImage(icon, QSizeF(20, 20));
    o.obscureText = hidden;
    o.showClear = false;
    o.keyboardType = hidden ? InputField::KeyboardType::text : InputField::KeyboardType::number;
    o.textInputAction = enter;
    // Set before onChanged is moved from on the next line: the fallback takes a copy, and after
    // the move there might be nothing left to call on Enter.
    o.onSubmitted = onSubmitted ? std::move(onSubmitted) : onChanged;
    o.onChanged = std::move(onChanged);
    auto *f = new InputField(hint, o);
    f->setFixedHeight(46);
    return f;
}

QWidget *askRow(const QString &question, QuilButtonWidget *link)
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    // Equal stretches on both sides keep question and link together in the middle.
    layout->addStretch(1);
    layout->addWidget(label(question, 13, kGreyText));
    layout->addWidget(link);
    layout->addStretch(1);
    return row;
}

void windowPage(QWidget *page, QWidget *content, int stretchBelow)
{
    const PageFrame frame(page,
        PageFrame::Options()
            .background(Qt::white)
            .borderless()
            .barColor(Qt::white)
            .middle(new QWidget)
            .trailing(new PcControlBar())
            .scroll()
            .noHorizontalScroll());
    QVBoxLayout *hostColumn = frame.list;
    hostColumn->setSpacing(-1); // the style's
    hostColumn->setContentsMargins(0, 0, 0, 24);
    hostColumn->addStretch(1);
    hostColumn->addWidget(content, 0, Qt::AlignHCenter);
    // Shares the free height with the stretch of 1 above: with stretchBelow 2 and 300 px free, 100
    // go above the content and 200 below.
    hostColumn->addStretch(stretchBelow);
}

BandTitle::BandTitle(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_font(QuilFont::make(22, QFont::Bold))
    , m_band(AppTheme::current().primary)
{
    // Applies to the default colour only; one set through setBandColor() is used with its own
    // alpha.
    m_band.setAlphaF(0.4);
    const QFontMetrics fm(m_font);
    // The 4 extra pixels leave 2 on each side; paintEvent() starts the text at 2.
    setFixedSize(fm.horizontalAdvance(m_text) + 4, fm.height() + 2);
}

void BandTitle::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The band's middle a little above the baseline, so it underlies the letters' feet.
    const QFontMetricsF fm(m_font);
    const qreal lineWidth = 8;
    const qreal baseline = (height() - fm.height()) / 2 + fm.ascent();
    const qreal y = baseline - 1;
    // The offset is counted from height minus lineWidth. With a font 30 high and an ascent of 24,
    // the widget is 32 high, the baseline at 25 and y at 24, so the offset is 24 - (32 - 8) = 0.
    TextLinePainter painter { lineWidth, m_band, QPointF(0, y - (height() - lineWidth)) };
    painter.paint(p, QSizeF(size()));
    p.setFont(m_font);
    p.setPen(QColor::fromRgba(kText));
    p.drawText(rect().adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_text);
}

MainButton::MainButton(const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
{
    setFixedHeight(44);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Changes the face alone; whether a tap counts is up to the button around it.
void MainButton::setGreyed(bool greyed)
{
    if (m_greyed == greyed)
        return;
    m_greyed = greyed;
    update();
}

void MainButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (m_greyed) {
        p.setBrush(QColor(0xFFC8CCD0));
    } else {
        // Read at each painting, so a changed theme shows with the next repaint. lighter(108)
        // makes the left end 8 percent brighter than the right.
        const QColor base = AppTheme::current().primary;
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, base.lighter(108));
        g.setColorAt(1, base);
        p.setBrush(g);
    }
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setFont(QuilFont::make(15, QFont::DemiBold));
    p.setPen(Qt::white);
    p.drawText(rect(), Qt::AlignCenter, m_text);
}

} // namespace FormWidgets
