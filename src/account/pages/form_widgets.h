// The pieces the sign-in, registration and recovery forms share: plain labels, the thin
// divider, the title over its highlighter band and the full-width main button.
#pragma once

#include "shell/components/input_field.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QLabel;
class QuilButtonWidget;

namespace FormWidgets {

constexpr QRgb kGreyText = 0xFF999999;
constexpr QRgb kDivider = 0xFFE3E6E4;
constexpr QRgb kText = 0xFF222222;

QLabel *label(const QString &text, qreal px, QRgb color, bool bold = false);
QWidget *divider();
// A 13 px text that `onTap` answers, without the hover light.
QuilButtonWidget *link(const QString &text, QRgb color, std::function<void()> onTap);
// The full-width main button (`MainButton` face) that `onTap` answers, without the hover light.
QuilButtonWidget *mainButton(const QString &text, std::function<void()> onTap);
// A 46 px row with `icon` before the text and no clear button. A hidden one takes a password; an
// open one a code, typed as digits. It stores the text with `onChanged`, and on Enter with
// `onSubmitted` (none: `onChanged`).
InputField *iconField(const QString &hint, const QString &icon, bool hidden,
    InputField::TextInputAction enter, std::function<void(const QString &)> onChanged,
    std::function<void(const QString &)> onSubmitted = {});
// The centred line under a form: a grey question and the `link` that answers it.
QWidget *askRow(const QString &question, QuilButtonWidget *link);
// Lays out a window page signed-out users see: a white page, the bar with its back arrow and the
// window buttons, and `column` centred in the scrolling rest.
void windowPage(QWidget *page, QWidget *column, int stretchBelow = 1);

// The title with a translucent band under its lower half; the primary colour by default.
class BandTitle : public QWidget {
public:
    explicit BandTitle(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setBandColor(const QColor &color) { m_band = color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_band;
};

// The face of the full-width main button; greyed while disabled. Taps go to the button around.
class MainButton : public QWidget {
public:
    explicit MainButton(const QString &text, QWidget *parent = nullptr);
    QString text() const { return m_text; }
    void setGreyed(bool greyed);
    bool isGreyed() const { return m_greyed; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QString m_text;
    bool m_greyed = false;
};

} // namespace FormWidgets
