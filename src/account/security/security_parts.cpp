/*
 * Builds the shared widgets of the security popups and reads the bound phone out of a user info
 * map. The functions keep no state: the widgets they return have no parent yet and pass to the
 * layout or frame they are put in. A popup starts with frame(), fills its column with box() and
 * codeBox(), and can call alignLabels() once all boxes are in place.
 */
#include "account/security/security_parts.h"

#include "account/register/sms_countdown.h"
#include "foundation/app_theme.h"
#include "foundation/lg.h"
#include "foundation/ui.h"
#include "shell/components/input_field.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

// The least width of a box label; a longer text widens it.
constexpr int kLabelWidth = 110;

// The back chevron of a popup's bar.
QWidget *chevron()
{
    // The tip is at (7, 11), halfway down the 22 px square, with both arms ending 7 px to its
    // right and 7 px above or below.
    return PaintedBox::glyph(QSize(22, 22), [](QPainter &p, const QRectF &) {
        p.setPen(QPen(QColor(0xFF222222), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({ QPointF(14, 4), QPointF(7, 11), QPointF(14, 18) }));
    });
}

} // namespace

namespace SecurityParts {

QWidget *closeArrow(QWidget *popup)
{
    // The button holds a guarded pointer, so a tap does nothing once the popup is gone.
    QPointer<QWidget> target(popup);
    auto *b = new QuilButtonWidget(chevron(), [target] {
        if (target)
            UI::closePopup(target);
    });
    b->setObjectName(QStringLiteral("popupBack"));
    b->setRadius(6);
    return b;
}

PageFrame::Options frame(QWidget *popup, const QString &title, QWidget *trailing)
{
    // Page and bar get the same colour, so the bar shows no edge against the content.
    const QColor background = AppTheme::current().pageBackground;
    return PageFrame::Options()
        .background(background)
        .borderless()
        .barColor(background)
        .leading(closeArrow(popup))
        .middle(barTitle(title))
        .trailing(trailing);
}

QWidget *codeBox(InputField *code, SmsCountdown *countdown)
{
    auto *codeRow = new QWidget;
    auto *codeLayout = new QHBoxLayout(codeRow);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    // The field takes the spare width, and the countdown keeps what it needs.
    codeLayout->addWidget(code, 1);
    codeLayout->addWidget(countdown);
    return box(codeRow, lg(QStringLiteral("Code")));
}

QLabel *barTitle(const QString &text)
{
    auto *l = new QLabel(text);
    l->setFont(QuilFont::make(16, QFont::DemiBold));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

InputField::Options password(InputField::TextInputAction enter,
    std::function<void(const QString &)> store, std::function<void()> submit)
{
    InputField::Options o;
    o.obscureText = true;
    o.textInputAction = enter;
    // Copied and not moved, because onSubmitted below needs `store` as well.
    o.onChanged = store;
    if (submit) {
        // Stores before it submits, so the submit handler reads the text as it was on Enter. An
        // empty `submit` takes the other branch, as calling an empty std::function throws.
        o.onSubmitted = [store, submit = std::move(submit)](const QString &t) {
            store(t);
            submit();
        };
    } else {
        o.onSubmitted = std::move(store);
    }
    return o;
}

QLabel *caption(const QString &text)
{
    auto *l = new QLabel(text);
    l->setFont(QuilFont::make(12));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, QColor(0xFF999999));
    l->setPalette(pal);
    return l;
}

QWidget *box(QWidget *content, const QString &label)
{
    auto *b = new QWidget;
    b->setObjectName(QStringLiteral("securityBox"));
    b->setAttribute(Qt::WA_StyledBackground);
    // The selector keeps the white background and the radius to the box itself; without it the
    // style would also reach the label and the field inside.
    b->setStyleSheet(QStringLiteral("#securityBox { background: white; border-radius: 8px; }"));
    auto *row = new QHBoxLayout(b);
    row->setContentsMargins(14, 4, 10, 4);
    row->setSpacing(10);
    if (!label.isEmpty()) {
        auto *l = new QLabel(label);
        l->setObjectName(QStringLiteral("securityBoxLabel"));
        l->setFont(QuilFont::make(14));
        // A label whose text needs 96 px gets 110, one that needs 131 gets 131.
        l->setFixedWidth(qMax(kLabelWidth, l->sizeHint().width()));
        row->addWidget(l);
    }
    row->addWidget(content, 1);
    b->setMinimumHeight(50);
    return b;
}

void alignLabels(QWidget *popup)
{
    const QList<QLabel *> labels
        = popup->findChildren<QLabel *>(QStringLiteral("securityBoxLabel"));
    // Text widths of 80, 131 and 95 give all three labels 131. The size hint follows the text and
    // not the fixed width set earlier, so a repeated call gives the same result.
    int width = kLabelWidth;
    for (const QLabel *l : labels)
        width = qMax(width, l->sizeHint().width());
    for (QLabel *l : labels)
        l->setFixedWidth(width);
}

bool hasBoundPhone(const QVariantMap &userInfo)
{
    const QVariant phone = userInfo.value(QStringLiteral("phone"));
    // A missing key, a null, "" and a text of blanks all count as no phone.
    return phone.isValid() && !phone.isNull() && !phone.toString().trimmed().isEmpty();
}

QString boundPhoneText(const QVariantMap &userInfo)
{
    if (!hasBoundPhone(userInfo))
        return {};
    QString country = userInfo.value(QStringLiteral("country_num")).toString();
    // A missing or null country reads as "86", so a phone "555" alone gives "+86 555".
    if (!userInfo.contains(QStringLiteral("country_num"))
        || userInfo.value(QStringLiteral("country_num")).isNull())
        country = QStringLiteral("86");
    return QStringLiteral("+") + country + QLatin1Char(' ')
        + userInfo.value(QStringLiteral("phone")).toString();
}

} // namespace SecurityParts
