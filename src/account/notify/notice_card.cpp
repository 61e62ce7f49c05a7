/*
 * Lays out a system notice as plain data and paints it later from that data. make() walks the
 * notice from top to bottom with a running y, measures the parts it finds and stores their
 * rectangles, texts, pictures and tap targets relative to the row's top left. paint() draws from
 * those lists and sets up just the content's rich text anew from the stored HTML. targetAt()
 * searches the same targets, and its index is what paint() takes as hovered or pressed. A card
 * holds for one width and fold state, so a change of either needs a new make().
 */
#include "account/notify/notice_card.h"

#include "foundation/app_theme.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/time_format.h"
#include "foundation/units.h"
#include "messaging/variant_text.h"
#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/card_divider.h"
#include "shell/components/list_cell.h"
#include "shell/components/quil_button_widget.h"
#include "shell/components/quil_font.h"
#include "shell/components/text_limit_display.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextFrame>

#include <cmath>

namespace {

constexpr QRgb kIncome = 0xFF43A047;
constexpr QRgb kPay = 0xFFE53935;
constexpr QRgb kGrey = 0xFF999999;
constexpr QRgb kDark = 0xFF222222;
constexpr int kContentLines = 5;
const QString kArrow = QStringLiteral("assets/images/right_arrow.png");

// The rows are measured and drawn as a plain label would be: the same metrics and flags.
constexpr int kLabelFlags = Qt::TextExpandTabs;

QString textOf(const QVariantMap &map, const char *key)
{
    return VariantText::textOf(map.value(QString::fromLatin1(key)));
}

QFont styleFont(qreal size, bool bold = false)
{
    return TextStyle { size, QColor(), bold }.font();
}

QSize labelSize(const QFont &font, const QString &text)
{
    return QFontMetrics(font)
        .boundingRect(0, 0, 2000, 2000, Qt::AlignLeft | kLabelFlags, text)
        .size();
}

// The width is clamped at 0 because make() can pass a negative one: with an inner width of 200, a
// first column of 190 and a gap of 30, the second column comes to -20.
int wrappedHeight(const QFont &font, const QString &text, int width)
{
    return QFontMetrics(font)
        .boundingRect(
            0, 0, qMax(0, width), 2000, Qt::AlignLeft | kLabelFlags | Qt::TextWordWrap, text)
        .height();
}

// Escaping comes first: done after the replacement, it would turn the inserted break tags into
// visible text. A "<" in the notice thus stays a character and cannot open a tag.
QString richText(const QString &plain)
{
    QString html = plain.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

// The content's document, set up as a word-wrapped rich label sets up its own.
void setUpDocument(QTextDocument &doc, const QString &html, const QFont &font, int width)
{
    doc.setUndoRedoEnabled(false);
    doc.setDefaultFont(font);
    QTextOption option = doc.defaultTextOption();
    option.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    doc.setDefaultTextOption(option);
    doc.setHtml(html);
    // The root frame's margin is cleared after setHtml(), which rebuilds the content. A document's
    // default margin would inset the lines and shift them against contentRect.
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(0);
    doc.rootFrame()->setFrameFormat(frame);
    doc.setTextWidth(width);
}

void paintImage(QPainter &p, const QRect &rect, const QString &url)
{
    if (!AvatarImageLoader::isLoadable(url))
        return;
    const QImage image = AvatarImageLoader::instance().image(url);
    if (!image.isNull())
        p.drawImage(QRectF(rect), image);
}

} // namespace

std::optional<double> NoticeCard::amountOf(const QVariantMap &body)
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
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// Drops the sign, which make() expresses through the kind line, and prints up to 15 significant
// digits: -12.50 gives "12.5" and 0.1 + 0.2 gives "0.3". From 1e15 on, the 'g' format switches to
// exponent form.
QString NoticeCard::magnitudeText(double amount)
{
    return QString::number(std::fabs(amount), 'g', 15);
}

// Builds the card in one pass. y is the top of the next part, and a part moves it on by its height
// and spacing, so absent parts take no room. The toggle's box comes last, as it needs the
// content's rectangle.
NoticeCard NoticeCard::make(const QVariantMap &notice, int width, bool expanded)
{
    NoticeCard c;
    c.width = width;
    const QVariantMap body = notice.value(QStringLiteral("body")).toMap();
    const int pad = ri(30);
    const int inner = width - 2 * pad;
    auto addText = [&c](const char *name, QRect rect, const QString &text, const QFont &font,
                       QRgb color, int align) {
        c.texts.append({ QString::fromLatin1(name), rect, text, font, QColor::fromRgba(color),
            align | kLabelFlags, false });
    };

    // The time, centred over the card.
    int y = ri(30);
    const QString time = quilFormatTime(textOf(notice, "created_at"));
    const QFont timeFont = styleFont(24);
    const int timeHeight = labelSize(timeFont, time).height();
    addText("noticeTime", QRect(0, y, width, timeHeight), time, timeFont, kGrey, Qt::AlignHCenter);
    y += timeHeight + ri(20);
    const int cardTop = y;

    // The picture at its own proportions, the logo and the title.
    const QString image = textOf(body, "image");
    if (!image.isEmpty()) {
        const int w = ri(750 - 2 * Global::pagePadding);
        // The height stays 0 until the loader has the image, so a card made before that leaves no
        // room for it and has to be made again. A 400 by 200 image at w = 300 gets h = 150; the
        // qreal factor keeps the division from truncating.
        int h = 0;
        if (AvatarImageLoader::isLoadable(image)) {
            AvatarImageLoader::instance().request(image);
            const QImage loaded = AvatarImageLoader::instance().image(image);
            if (!loaded.isNull() && loaded.width() > 0)
                h = qRound(qreal(w) * loaded.height() / loaded.width());
        }
        c.pictures.append(
            { QStringLiteral("noticeImage"), QRect((width - w) / 2, y, w, h), image });
        y += h;
    }
    const QString logo = textOf(body, "logo");
    const int logoSide = ri(45);
    int titleLeft = pad;
    if (!logo.isEmpty()) {
        if (AvatarImageLoader::isLoadable(logo))
            AvatarImageLoader::instance().request(logo);
        titleLeft += logoSide + ri(10);
    }
    const QString title = textOf(notice, "title");
    const QFont titleFont = styleFont(30, true);
    const int titleWidth = width - pad - titleLeft;
    const int titleHeight = wrappedHeight(titleFont, title, titleWidth);
    // The row is as high as the taller of logo and title. A 45 px logo beside a 75 px title starts
    // (75 - 45) / 2 = 15 px below the row's top.
    const int titleRow = qMax(logo.isEmpty() ? 0 : logoSide, titleHeight);
    const int rowTop = y + ri(24);
    if (!logo.isEmpty()) {
        c.pictures.append({ QStringLiteral("noticeLogo"),
            QRect(pad, rowTop + (titleRow - logoSide) / 2, logoSide, logoSide), logo });
    }
    addText("noticeTitle", QRect(titleLeft, rowTop, titleWidth, titleRow), title, titleFont, kDark,
        Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
    y = rowTop + titleRow + ri(24);
    c.dividers.append(y);
    y += 1;

    // The amount: its kind over the sign and the figures.
    if (const auto amount = amountOf(body)) {
        // Zero and negative amounts both count as pay. The figures carry no sign, so the kind and
        // its colour are what tells the direction.
        const bool income = *amount > 0;
        const QString kind
            = lg(income ? QStringLiteral("Income amount") : QStringLiteral("Pay amount"));
        const QFont kindFont = styleFont(26);
        y += ri(30);
        const int kindHeight = labelSize(kindFont, kind).height();
        addText("amountKind", QRect(pad, y, inner, kindHeight), kind, kindFont,
            income ? kIncome : kPay, Qt::AlignHCenter);
        y += kindHeight + ri(30);
        const QString sign = QStringLiteral("￥");
        const QString value = magnitudeText(*amount);
        const QFont signFont = styleFont(36, true);
        const QFont valueFont = styleFont(60, true);
        const QSize signSize = labelSize(signFont, sign);
        const QSize valueSize = labelSize(valueFont, value);
        const int rowHeight = qMax(signSize.height(), valueSize.height());
        const int gap = ri(6);
        // Centres sign, gap and figures as one group, and the + 1 rounds an odd remainder up. With
        // inner = 601 and widths of 20, 6 and 100, 475 px are left and the group starts 238 px
        // after pad.
        const int left = pad + (inner - signSize.width() - gap - valueSize.width() + 1) / 2;
        addText("amountSign", QRect(QPoint(left, y + rowHeight - signSize.height()), signSize),
            sign, signFont, kDark, Qt::AlignLeft | Qt::AlignVCenter);
        addText("amountValue",
            QRect(QPoint(left + signSize.width() + gap, y + rowHeight - valueSize.height()),
                valueSize),
            value, valueFont, kDark, Qt::AlignLeft | Qt::AlignVCenter);
        y += rowHeight + ri(30);
    }

    // The content, folded at five lines behind "Expand".
    const QString content = textOf(body, "content");
    if (!content.isEmpty()) {
        c.hasContent = true;
        c.m_contentFont = styleFont(26);
        c.m_contentColor = QColor::fromRgba(kGrey);
        const QString expand = lg(QStringLiteral("Expand"));
        const QString fold = lg(QStringLiteral("Fold"));
        // Judged on the full content whatever the fold state, so an unfolded notice still gets its
        // "Fold" link and its toggle target.
        c.overflow = TextLimitDisplay::lineCount(content, c.m_contentFont, inner) > kContentLines;
        const QString shown = !c.overflow || expanded
            ? content
            : TextLimitDisplay::calcShrinkText(
                content, kContentLines, QLatin1Char(' ') + expand, c.m_contentFont, inner);
        // pre-wrap keeps runs of spaces, which HTML would otherwise collapse. The link below fills
        // its placeholders in a string of its own before it is appended, so a "%1" in the notice's
        // text is left as it is.
        QString html
            = QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>").arg(richText(shown));
        if (c.overflow) {
            html += QStringLiteral(
                " <a href=\"#toggle\" style=\"color:%1;text-decoration:none\">%2</a>")
                        .arg(AppTheme::current().primary.name(QColor::HexArgb),
                            richText(expanded ? fold : expand));
        }
        c.m_contentHtml = html;
        QTextDocument doc;
        setUpDocument(doc, html, c.m_contentFont, inner);
        const int height = qCeil(doc.documentLayout()->documentSize().height());
        c.contentRect = QRect(pad, y + ri(20), inner, height);
        y += height + 2 * ri(20);
    }

    // The detail rows: a title and its text.
    const QVariantList options = body.value(QStringLiteral("options")).toList();
    if (!options.isEmpty()) {
        const QFont font = styleFont(26);
        // The widest title sets the first column, so its width has to be known before a row's text
        // can be wrapped. With inner = 600, firstColumn = 120 and a gap of 30, the texts get 450
        // px.
        int firstColumn = 0;
        for (const QVariant &o : options)
            firstColumn = qMax(firstColumn, labelSize(font, textOf(o.toMap(), "title")).width());
        const int gap = ri(30);
        const int second = inner - firstColumn - gap;
        y += ri(10);
        for (qsizetype i = 0; i < options.size(); ++i) {
            const QVariantMap o = options.at(i).toMap();
            const QString name = textOf(o, "title");
            const QString text = textOf(o, "text");
            const int h = qMax(labelSize(font, name).height(), wrappedHeight(font, text, second));
            if (i > 0)
                y += ri(10);
            addText("optionTitle", QRect(pad, y, firstColumn, h), name, font, kGrey,
                Qt::AlignLeft | Qt::AlignVCenter);
            addText("optionText", QRect(pad + firstColumn + gap, y, second, h), text, font, kDark,
                Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap);
            y += h;
        }
        y += ri(20);
    }
    // The upper block ends here, before the links and "Detail", so its target covers the card from
    // the picture to the detail rows. paint() recognises a press on it by comparing the target's
    // rectangle with upper, so the two must stay equal.
    c.upper = QRect(0, cardTop, width, y - cardTop);
    const QString main = textOf(body, "link");
    if (!main.isEmpty())
        c.targets.append(
            { QStringLiteral("noticeUpper"), Target::Kind::open, c.upper, main, false, false });

    // The further links, each a row with the next arrow.
    const QFont linkFont = QuilFont::fromStyle(AppTheme::current().titleMedium);
    const int arrowSide = qCeil(r(28));
    for (const QVariant &entry : body.value(QStringLiteral("links")).toList()) {
        const QVariantMap link = entry.toMap();
        c.dividers.append(y);
        y += 1;
        const int titleHeight = qCeil(QFontMetricsF(linkFont).height());
        const int rowHeight = qMax(ListCell::kRowHeight, titleHeight + 2 * ri(10));
        const QRect row(0, y, width, rowHeight);
        c.whiteRows.append(row);
        c.targets.append({ QStringLiteral("noticeLink"), Target::Kind::open, row,
            textOf(link, "link"), true, true });
        const int innerHeight = rowHeight - 2 * ri(10);
        // The flags are 0 because paint() places an elided text by its baseline and does not read
        // them. The width leaves out the arrow and a small gap, so the title is cut before it
        // reaches the arrow.
        c.texts.append({ QStringLiteral("noticeLinkTitle"),
            QRect(pad, y + ri(10), inner - ri(5) - arrowSide, innerHeight), textOf(link, "title"),
            linkFont, AppTheme::current().titleMedium.color, 0, true });
        c.icons.append(kArrow);
        c.iconRects.append(QRect(width - pad - arrowSide,
            y + ri(10) + (innerHeight - arrowSide) / 2, arrowSide, arrowSide));
        y += rowHeight;
    }

    // "Detail", which opens the notice's own link.
    if (!main.isEmpty()) {
        c.dividers.append(y);
        y += 1;
        const QString label = lg(QStringLiteral("Detail"));
        const QFont font = styleFont(28);
        const int innerHeight = qMax(labelSize(font, label).height(), arrowSide);
        const int rowHeight = innerHeight + 2 * ri(24);
        c.detail = QRect(0, y, width, rowHeight);
        c.targets.append(
            { QStringLiteral("noticeDetail"), Target::Kind::open, c.detail, main, true, false });
        addText("noticeDetailText", QRect(pad, y + ri(24), inner - arrowSide, innerHeight), label,
            font, kDark, Qt::AlignLeft | Qt::AlignVCenter);
        c.icons.append(kArrow);
        c.iconRects.append(QRect(width - pad - arrowSide,
            y + ri(24) + (innerHeight - arrowSide) / 2, arrowSide, arrowSide));
        y += rowHeight;
    }
    c.card = QRect(0, cardTop, width, y - cardTop);
    c.height = y;

    // The fold toggle: the words of the link at the end of the content.
    if (c.overflow) {
        QTextDocument doc;
        setUpDocument(doc, c.m_contentHtml, c.m_contentFont, c.contentRect.width());
        doc.documentLayout()->documentSize(); // lays the lines out
        QRectF box;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.charFormat().isAnchor())
                    continue;
                const QTextLayout *layout = b.layout();
                const QPointF origin = layout->position();
                // Fragment positions count from the start of the document and line positions from
                // the start of the block, hence the subtraction: a fragment at 120 in a block at
                // 100 starts at 20. The boxes of the characters are joined, so a link that wraps
                // is covered on both lines.
                for (int pos = f.position() - b.position();
                     pos < f.position() - b.position() + f.length(); ++pos) {
                    const QTextLine line = layout->lineForTextPosition(pos);
                    if (!line.isValid())
                        continue;
                    const qreal x0 = line.cursorToX(pos);
                    const qreal x1 = line.cursorToX(pos + 1);
                    box |= QRectF(origin.x() + qMin(x0, x1), origin.y() + line.y(), qAbs(x1 - x0),
                        line.height());
                }
            }
        }
        // The toggle goes to the front because it lies inside upper and targetAt() returns the
        // first hit. Its box is in document coordinates, so it is moved by the content's top left
        // after being rounded outward to whole pixels.
        c.targets.prepend({ QStringLiteral("noticeToggle"), Target::Kind::toggle,
            box.toAlignedRect().translated(c.contentRect.topLeft()), QString(), false, false });
    }
    return c;
}

void NoticeCard::paint(QPainter &p, int hovered, int pressed) const
{
    const AppTheme &theme = AppTheme::current();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(card), r(10), r(10));
        p.fillPath(path, Qt::white);
    }
    for (const QRect &row : whiteRows)
        p.fillRect(row, theme.canvas);
    // An index outside the list, such as -1, gives null. So does a target without the hover flag,
    // which is why the upper block and the toggle get no fill.
    const auto litTarget = [&](int i) {
        return i >= 0 && i < targets.size() && targets.at(i).hover ? &targets.at(i) : nullptr;
    };
    // The two targets are lit in turn. When both are the same button, the break keeps the fill
    // from being laid twice; when both are the same list row, the row is left unfilled.
    for (const int i : { hovered, pressed }) {
        const Target *t = litTarget(i);
        if (!t || (i == pressed && i == hovered && t->list))
            continue;
        if (t->list) {
            p.fillRect(t->rect, theme.highlight);
        } else {
            QPainterPath path;
            path.addRoundedRect(QRectF(t->rect), r(10), r(10));
            p.fillPath(path, theme.hover);
        }
        if (hovered == pressed)
            break;
    }
    // Tells whether the pressed target is the block given by box, matched by rectangle. The
    // isValid() test rules out the null detail of a card without a "Detail" row.
    const auto dimmed = [&](const QRect &box) {
        if (pressed < 0 || pressed >= targets.size())
            return false;
        const Target &t = targets.at(pressed);
        return !t.list && t.kind == Target::Kind::open && t.rect == box && box.isValid();
    };
    const bool upperDim = dimmed(upper);
    const bool detailDim = dimmed(detail);

    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const Picture &picture : pictures) {
        p.setOpacity(upperDim ? QuilButtonWidget::kPressedOpacity : 1.0);
        paintImage(p, picture.rect, picture.url);
    }
    for (const Text &t : texts) {
        // A text belongs to a block when its top left corner lies in it. The time and the link
        // titles lie outside both blocks and stay at full opacity.
        const bool inUpper = upper.contains(t.rect.topLeft());
        const bool inDetail = detail.contains(t.rect.topLeft());
        p.setOpacity((inUpper && upperDim) || (inDetail && detailDim)
                ? QuilButtonWidget::kPressedOpacity
                : 1.0);
        p.setFont(t.font);
        p.setPen(t.color);
        if (!t.elided) {
            p.drawText(t.rect, t.flags, t.text);
            continue;
        }
        const QFontMetricsF fm(t.font);
        // Drawing at a point needs the baseline: with a top of 10, a height of 40, a font height
        // of 20 and an ascent of 16 it is 10 + 10 + 16 = 36.
        const qreal baseline = t.rect.top() + (t.rect.height() - fm.height()) / 2 + fm.ascent();
        p.drawText(QPointF(t.rect.left(), baseline),
            fm.elidedText(t.text, Qt::ElideRight, t.rect.width()));
    }
    if (hasContent) {
        p.setOpacity(upperDim ? QuilButtonWidget::kPressedOpacity : 1.0);
        // Built again for the paint, since a QTextDocument cannot be copied and the card is handed
        // around by value. The same set-up as in make() gives the same line breaks.
        QTextDocument doc;
        setUpDocument(doc, m_contentHtml, m_contentFont, contentRect.width());
        p.save();
        p.translate(contentRect.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, m_contentColor);
        context.clip = QRectF(0, 0, contentRect.width(), contentRect.height());
        p.setClipRect(context.clip);
        doc.documentLayout()->draw(&p, context);
        p.restore();
    }
    for (qsizetype i = 0; i < icons.size(); ++i) {
        p.setOpacity(detailDim && detail.contains(iconRects.at(i).topLeft())
                ? QuilButtonWidget::kPressedOpacity
                : 1.0);
        AssetIcon::paint(p, QRectF(iconRects.at(i)), icons.at(i));
    }
    p.setOpacity(1.0);
    for (const int y : dividers)
        CardDivider::paint(p, QRectF(0, y, width, 1));
    p.restore();
}

// Returns the first target that contains pos, so the order of the list is the order of precedence.
// pos is relative to the row's top left.
int NoticeCard::targetAt(QPoint pos) const
{
    for (qsizetype i = 0; i < targets.size(); ++i) {
        if (targets.at(i).rect.contains(pos))
            return int(i);
    }
    return -1;
}

const NoticeCard::Text *NoticeCard::text(const QString &name) const
{
    for (const Text &t : texts) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

const NoticeCard::Target *NoticeCard::target(const QString &name) const
{
    for (const Target &t : targets) {
        if (t.name == name)
            return &t;
    }
    return nullptr;
}
