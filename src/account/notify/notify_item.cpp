/*
 * Builds a system notice out of child widgets: the time, then m_card with the upper block, the
 * link rows and "Detail". The constructor sets the tree up once from the notice's map; after that
 * the layouts do the measuring and the widgets answer the taps. upperBlock() adds the optional
 * parts where body has them and wraps the result in a button when there is a link. paintEvent()
 * draws the white behind m_card, which is a plain widget.
 */
#include "account/notify/notify_item.h"

#include "account/work/network_picture.h"
#include "foundation/app_router.h"
#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/time_format.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_image.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/text_limit_display.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr QRgb kIncome = 0xFF43A047;
constexpr QRgb kPay = 0xFFE53935;
constexpr QRgb kGrey = 0xFF999999;

// The format is fixed to plain because a QLabel otherwise guesses, and a notice with markup
// characters could be taken for rich text. The label has no parent yet; the layout it is added to
// gives it one.
QLabel *plainLabel(const QString &text, qreal size, QColor color, bool bold = false)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    TextStyle style { size, color, bold };
    label->setFont(style.font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

void open(const QString &link)
{
    AppRouter::navigateTo(link);
}

} // namespace

NotifyItem::NotifyItem(const QVariantMap &notice, QWidget *parent)
    : QWidget(parent)
    , m_notice(notice)
{
    setObjectName(QStringLiteral("notifyItem"));
    // Never squeezed below its content by the list around it.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    const QVariantMap body = notice.value(QStringLiteral("body")).toMap();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, ri(30), 0, 0);
    column->setSpacing(0);
    QLabel *time = plainLabel(
        quilFormatTime(VariantText::textOf(notice.value(QStringLiteral("created_at")))), 24,
        QColor(kGrey));
    time->setObjectName(QStringLiteral("noticeTime"));
    time->setAlignment(Qt::AlignHCenter);
    column->addWidget(time);
    column->addSpacing(ri(20));

    m_card = new QWidget;
    m_card->setObjectName(QStringLiteral("noticeCard"));
    auto *card = new QVBoxLayout(m_card);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);
    card->addWidget(upperBlock(body));

    for (const QVariant &entry : body.value(QStringLiteral("links")).toList()) {
        const QVariantMap link = entry.toMap();
        card->addWidget(new CardDivider);
        ListCell::Options o;
        // Held in a string of its own so that the tap handler captures a copy; the map it is read
        // from ends with the loop pass.
        const QString target = VariantText::textOf(link.value(QStringLiteral("link")));
        o.onTap = [target] { open(target); };
        auto *cell = new ListCell(VariantText::textOf(link.value(QStringLiteral("title"))), o);
        cell->setObjectName(QStringLiteral("noticeLink"));
        card->addWidget(cell);
    }

    const QString main = VariantText::textOf(body.value(QStringLiteral("link")));
    if (!main.isEmpty()) {
        card->addWidget(new CardDivider);
        auto *row = new QWidget;
        auto *line = new QHBoxLayout(row);
        const int pad = ri(30);
        line->setContentsMargins(pad, ri(24), pad, ri(24));
        line->addWidget(plainLabel(lg(QStringLiteral("Detail")), 28, QColor(0xFF222222)), 1);
        line->addWidget(
            new AssetImage(QStringLiteral("assets/images/right_arrow.png"), QSizeF(r(28), r(28))));
        auto *detail = new QuilButtonWidget(row, [main] { open(main); });
        detail->setObjectName(QStringLiteral("noticeDetail"));
        detail->setRadius(r(10));
        card->addWidget(detail);
    }
    column->addWidget(m_card);
}

// Returns the widget to put into the card: the bare block, or a button around it when body has a
// link. The caller has to add what is returned. The title is read from m_notice, so that must be
// set before this runs, which the constructor's initialiser list sees to.
QWidget *NotifyItem::upperBlock(const QVariantMap &body)
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    const int pad = ri(30);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    const QString image = VariantText::textOf(body.value(QStringLiteral("image")));
    if (!image.isEmpty()) {
        const int width = ri(750 - 2 * Global::pagePadding);
        // The height is passed as 0 together with the fixedWidth mode, in contrast to the logo
        // below, which gets both sides.
        auto *picture = new NetworkPicture(image, QSize(width, 0), NetworkPicture::Fit::fixedWidth);
        picture->setObjectName(QStringLiteral("noticeImage"));
        column->addWidget(picture, 0, Qt::AlignHCenter);
    }

    auto *titleRow = new QWidget;
    auto *title = new QHBoxLayout(titleRow);
    title->setContentsMargins(pad, ri(24), pad, ri(24));
    title->setSpacing(0);
    const QString logo = VariantText::textOf(body.value(QStringLiteral("logo")));
    if (!logo.isEmpty()) {
        auto *picture
            = new NetworkPicture(logo, QSize(ri(45), ri(45)), NetworkPicture::Fit::fixedSize);
        picture->setObjectName(QStringLiteral("noticeLogo"));
        title->addWidget(picture);
        title->addSpacing(ri(10));
    }
    QLabel *titleText = plainLabel(
        VariantText::textOf(m_notice.value(QStringLiteral("title"))), 30, QColor(0xFF222222), true);
    titleText->setObjectName(QStringLiteral("noticeTitle"));
    titleText->setWordWrap(true);
    title->addWidget(titleText, 1);
    column->addWidget(titleRow);
    column->addWidget(new CardDivider);

    if (const auto amount = amountOf(body)) {
        auto *box = new QWidget;
        box->setObjectName(QStringLiteral("noticeAmount"));
        auto *amountColumn = new QVBoxLayout(box);
        amountColumn->setContentsMargins(pad, ri(30), pad, ri(30));
        amountColumn->setSpacing(ri(30));
        // Zero falls on the pay side, as the test is strictly greater. The label and its colour
        // carry the direction, because magnitudeText() drops the sign.
        const bool income = *amount > 0;
        QLabel *kind = plainLabel(
            lg(income ? QStringLiteral("Income amount") : QStringLiteral("Pay amount")), 26,
            QColor(income ? kIncome : kPay));
        kind->setObjectName(QStringLiteral("amountKind"));
        kind->setAlignment(Qt::AlignHCenter);
        amountColumn->addWidget(kind);
        auto *figures = new QHBoxLayout;
        figures->setSpacing(ri(6));
        // Equal stretches on both sides centre sign and figures as a pair, and the bottom
        // alignment keeps the smaller sign level with the lower edge of the figures.
        figures->addStretch(1);
        QLabel *sign = plainLabel(QStringLiteral("￥"), 36, QColor(0xFF222222), true);
        sign->setObjectName(QStringLiteral("amountSign"));
        QLabel *value = plainLabel(magnitudeText(*amount), 60, QColor(0xFF222222), true);
        value->setObjectName(QStringLiteral("amountValue"));
        figures->addWidget(sign, 0, Qt::AlignBottom);
        figures->addWidget(value, 0, Qt::AlignBottom);
        figures->addStretch(1);
        amountColumn->addLayout(figures);
        column->addWidget(box);
    }

    const QString content = VariantText::textOf(body.value(QStringLiteral("content")));
    if (!content.isEmpty()) {
        TextLimitDisplay::Style style;
        style.font = TextStyle { 26, QColor(kGrey) }.font();
        style.color = QColor(kGrey);
        // Assigned just for a notice with content, so code that uses m_content has to allow for a
        // notice without it.
        m_content = new TextLimitDisplay(content, 5, style, AppTheme::current().primary,
            lg(QStringLiteral("Expand")), lg(QStringLiteral("Fold")));
        m_content->setObjectName(QStringLiteral("noticeContent"));
        m_content->setContentsMargins(pad, ri(20), pad, ri(20));
        column->addWidget(m_content);
    }

    const QVariantList options = body.value(QStringLiteral("options")).toList();
    if (!options.isEmpty()) {
        auto *rows = new QWidget;
        rows->setObjectName(QStringLiteral("noticeOptions"));
        // One grid for the options, so that the first column takes the width of the widest title
        // and the texts line up.
        auto *grid = new QGridLayout(rows);
        grid->setContentsMargins(pad, ri(10), pad, ri(20));
        grid->setHorizontalSpacing(ri(30));
        grid->setVerticalSpacing(ri(10));
        for (int i = 0; i < options.size(); ++i) {
            const QVariantMap o = options.at(i).toMap();
            grid->addWidget(plainLabel(VariantText::textOf(o.value(QStringLiteral("title"))), 26,
                                QColor(kGrey)),
                i, 0);
            QLabel *text = plainLabel(
                VariantText::textOf(o.value(QStringLiteral("text"))), 26, QColor(0xFF222222));
            text->setWordWrap(true);
            grid->addWidget(text, i, 1);
        }
        // The spare width goes to the texts, which wrap, while the titles keep their natural
        // width.
        grid->setColumnStretch(1, 1);
        column->addWidget(rows);
    }

    const QString link = VariantText::textOf(body.value(QStringLiteral("link")));
    if (link.isEmpty())
        return block;
    auto *tap = new QuilButtonWidget(block, [link] { open(link); });
    tap->setObjectName(QStringLiteral("noticeUpper"));
    // The whole upper block answers a tap but is not highlighted under the pointer.
    tap->setHoverHighlight(false);
    return tap;
}

// Missing and null values, blank text and text that does not parse as a whole give nullopt: " 8 "
// gives 8, "8 items" gives nothing. upperBlock() then omits the amount box, whereas 0 is a value
// and is shown.
std::optional<double> NotifyItem::amountOf(const QVariantMap &body)
{
    const QVariant v = body.value(QStringLiteral("amount"));
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty())
            return std::nullopt;
        d = text.toDouble(&ok);
    } else {
        d = v.toDouble(&ok);
    }
    // The finite test is needed on top of ok, as "inf" and "nan" convert successfully.
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Limits the figures to 15 significant digits without trailing zeros, which hides binary rounding:
// -0.1 - 0.2 prints as "0.3". Amounts from 1e15 upward come out in exponent form.
QString NotifyItem::magnitudeText(double amount)
{
    return QString::number(std::fabs(amount), 'g', 15);
}

void NotifyItem::paintEvent(QPaintEvent *)
{
    // The white card under the time.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The geometry is m_card's place within this widget, so the background follows the card
    // through layout changes. A parent paints before its children, which puts the white beneath
    // the card's contents.
    path.addRoundedRect(QRectF(m_card->geometry()), r(10), r(10));
    p.fillPath(path, Qt::white);
}
