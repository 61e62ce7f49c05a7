/*
 * Draws a 24-pixel icon inside a 48-pixel square button. The icon is a child widget set on the
 * button; colours, radius and taps are handed to the base class.
 */
#include "shell/components/sheet_button.h"

#include "shell/components/asset_icon.h"

#include <QPainter>

namespace {
class SheetIcon : public QWidget {
public:
    SheetIcon(const QString &icon, QWidget *parent)
        : QWidget(parent)
        , m_icon(icon)
    {
        // The icon is as large as the button, so without this it would receive the presses itself.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(48, 48);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AssetIcon::paint(p, QRectF(12, 12, 24, 24), m_icon);
    }

private:
    QString m_icon;
};
} // namespace

SheetButton::SheetButton(const QString &icon, std::function<void()> onTap, QWidget *parent)
    : QuilButtonWidget(nullptr, std::move(onTap), parent)
    , m_icon(icon)
{
    setChild(new SheetIcon(icon, this));
    setFixedSize(48, 48);
    setRadius(10);
    setColor(QColor::fromRgba(kColor));
    setPressedColor(QColor::fromRgba(kPressedColor));
}
