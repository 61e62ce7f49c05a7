/*
 * Folds a text to a line limit by measuring it in an off-screen QTextDocument and showing it as
 * rich text with a toggle link. A text change shows the whole text at once and starts the timer;
 * measure() then sets the overflow flag and the folded text and calls rebuild(), which writes the
 * label. A width change restarts the timer, while toggle() flips the expanded flag and rebuilds
 * without measuring. A limit of zero or less skips measuring and shows plain text.
 */
#include "shell/components/text_limit_display.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

const QString kDots = QStringLiteral("...");

QString richText(const QString &plain)
{
    // Escaping comes first: done after the replacement, it would turn the inserted break tags into
    // visible text.
    QString html = plain.toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

} // namespace

TextLimitDisplay::TextLimitDisplay(const QString &text, int maxLines, const Style &style,
    QColor buttonColor, const QString &expandText, const QString &shrinkText, QWidget *parent)
    : QLabel(parent)
    , m_maxLines(maxLines)
    , m_buttonColor(buttonColor)
    , m_expandLabel(expandText)
    , m_shrinkLabel(shrinkText)
    , m_expandText(text)
{
    if (style.font)
        setFont(*style.font);
    if (style.color) {
        QPalette pal = palette();
        pal.setColor(QPalette::WindowText, *style.color);
        setPalette(pal);
    }
    setWordWrap(true);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // With external links on, QLabel would open the address itself and not emit linkActivated,
    // which toggles the text.
    setOpenExternalLinks(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    m_timer.setSingleShot(true);
    m_timer.setInterval(0);
    connect(&m_timer, &QTimer::timeout, this, &TextLimitDisplay::measure);
    connect(this, &QLabel::linkActivated, this, [this] { toggle(); });
    init();
}

void TextLimitDisplay::setFullText(const QString &text)
{
    if (text == m_expandText)
        return;
    m_expandText = text;
    init();
}

void TextLimitDisplay::init()
{
    m_shrinkText = m_expandText;
    if (m_maxLines > 0) {
        m_timer.stop();
        m_timer.start();
    }
    rebuild();
}

void TextLimitDisplay::toggle()
{
    m_expanded = !m_expanded;
    rebuild();
}

void TextLimitDisplay::rebuild()
{
    if (m_maxLines <= 0) {
        setTextFormat(Qt::PlainText);
        setText(m_expandText);
        return;
    }
    // Pre-wrap keeps runs of spaces that rich text would otherwise collapse, in line with the
    // plain text that lineCount() measures.
    QString html = QStringLiteral("<span style=\"white-space:pre-wrap\">%1</span>")
                       .arg(richText(m_expanded ? m_expandText : m_shrinkText));
    if (m_overflow) {
        html
            += QStringLiteral(" <a href=\"#toggle\" style=\"color:%1;text-decoration:none\">%2</a>")
                   .arg(m_buttonColor.name(QColor::HexArgb),
                       richText(m_expanded ? m_shrinkLabel : m_expandLabel));
    }
    setTextFormat(Qt::RichText);
    setText(html);
}

void TextLimitDisplay::resizeEvent(QResizeEvent *e)
{
    QLabel::resizeEvent(e);
    // A rebuild can change the height; comparing widths keeps such a resize from starting another
    // measurement.
    if (m_maxLines > 0 && e->size().width() != m_measuredWidth) {
        m_timer.stop();
        m_timer.start();
    }
}

void TextLimitDisplay::measure()
{
    // Only a shown text has a width to measure at.
    if (!isVisible())
        return;
    const int w = contentsRect().width();
    m_measuredWidth = width();
    m_overflow = lineCount(m_expandText, font(), w) > m_maxLines;
    // The space before the label stands for the one rebuild() puts before the link, so both take
    // the same room.
    if (m_overflow)
        m_shrinkText
            = calcShrinkText(m_expandText, m_maxLines, QLatin1Char(' ') + m_expandLabel, font(), w);
    else
        m_shrinkText = m_expandText;
    rebuild();
}

int TextLimitDisplay::lineCount(const QString &text, const QFont &font, int width)
{
    QTextDocument doc;
    doc.setDefaultFont(font);
    // The default margin would narrow the lines and could give a higher count than the label
    // shows.
    doc.setDocumentMargin(0);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setTextDirection(Qt::LeftToRight);
    doc.setDefaultTextOption(option);
    doc.setPlainText(text);
    doc.setTextWidth(qMax(0, width));
    doc.documentLayout()->documentSize(); // lays the document out
    int lines = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        lines += b.layout() ? b.layout()->lineCount() : 0;
    return lines;
}

QString TextLimitDisplay::calcShrinkText(
    const QString &text, int maxLines, const QString &button, const QFont &font, int width)
{
    const int whole = lineCount(text, font, width);
    if (whole < maxLines)
        return text;
    const QString dots = whole > maxLines ? kDots : QString();
    const QString suffix = dots + button;
    auto lines = [&](const QString &prefix) { return lineCount(prefix + suffix, font, width); };

    // Grow the prefix until it spills onto one line more than allowed.
    QString prefix;
    // Steps grow by four, so the prefixes are 1, 6, 15 and 28 units long. A step past the end is
    // halved instead, and more than ten such misses end the search, for a text that never reaches
    // the extra line.
    qsizetype step = 1;
    int misses = 0;
    while (lines(prefix) != maxLines + 1) {
        if (prefix.size() + step > text.size()) {
            ++misses;
            if (misses > 10 || step < 1)
                break;
            step /= 2;
        } else {
            prefix = text.left(prefix.size() + step);
            step += 4;
        }
    }
    // Then take whole code points off its end until it fits again.
    const QList<uint> points = prefix.toUcs4();
    const qsizetype n = points.size();
    for (qsizetype k = 0; lines(prefix) != maxLines && n - k >= 1; ++k)
        prefix
            = QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData()), n - k - 1);
    return prefix + dots;
}
