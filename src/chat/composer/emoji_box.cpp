/*
 * Puts a category bar over a scrolling emoji grid and inserts the chosen emoji into a text field.
 * Bar and Grid are nested widgets that read the tab, the shown emoji and the colours from the box.
 * A click on the bar goes through setCurrentTab() to refreshShown(), which refills m_shown and
 * lays out the grid again. A chosen emoji, or a variant chosen in the Tones popup, ends in pick(),
 * which inserts it, stores it as recent and then calls the callback.
 */
#include "chat/composer/emoji_box.h"

#include "chat/composer/emoji_table.h"
#include "foundation/lg.h"
#include "foundation/local_storage.h"
#include "foundation/units.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace {

QFont emojiFont(int pixelSize)
{
    QFont f(QStringLiteral("Noto Color Emoji"));
    // A pixel size must be above zero, and a small cell can round down to 0.
    f.setPixelSize(qMax(1, pixelSize));
    return f;
}

// The category icons: each category's first emoji drawn as a flat shape in one colour.
const QStringList &tabIcons()
{
    // The position is the tab number: 0 is the recent tab and n belongs to category n - 1, so the
    // order must follow EmojiTable::categories().
    static const QStringList icons { QStringLiteral("🕘"), QStringLiteral("😀"), QStringLiteral("👋"),
        QStringLiteral("🐻"), QStringLiteral("🍔"), QStringLiteral("✈️"), QStringLiteral("⚽"),
        QStringLiteral("💡"), QStringLiteral("🔣"), QStringLiteral("🏁") };
    return icons;
}

QPixmap tinted(const QString &emoji, const QColor &color, int size, qreal dpr)
{
    static QHash<QString, QPixmap> cache;
    // The key names everything the picture depends on, the screen's scale included. Entries are
    // not removed, so each combination is drawn once.
    const QString key = emoji + color.name(QColor::HexArgb) + QString::number(size)
        + QLatin1Char('@') + QString::number(dpr);
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    // The image is sized in device pixels but drawn on in logical units: size 22 at a ratio of 1.5
    // makes 33 x 33 pixels, still painted as 22 x 22.
    QImage img(QSize(size, size) * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        // The inner block ends the painter before the loop below writes to the image's memory.
        QPainter p(&img);
        p.setFont(emojiFont(qRound(size * 0.8)));
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, emoji);
    }
    // One colour, but with the emoji's light and shade kept, so round faces stay faces.
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int a = qAlpha(line[x]);
            if (a == 0)
                continue;
            // The stored channels are multiplied by alpha, so that is undone first; otherwise soft
            // edges would count as dark.
            const qreal light = qGray(qUnpremultiply(line[x])) / 255.0;
            // k runs from 0.55 for black to 1 for white. A colour channel of 0.5 stays 0.5 under
            // white and becomes 0.5 * 0.55 + 0.45 * 0.15 = 0.3425 under black.
            const qreal k = 0.55 + 0.45 * light;
            const QColor c = QColor::fromRgbF(qMin(1.0, color.redF() * k + (1 - k) * 0.15),
                qMin(1.0, color.greenF() * k + (1 - k) * 0.15),
                qMin(1.0, color.blueF() * k + (1 - k) * 0.15));
            // The emoji's own alpha is kept, so its outline stays smooth; the alpha of the colour
            // plays no part.
            line[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
        }
    }
    const QPixmap pm = QPixmap::fromImage(img);
    cache.insert(key, pm);
    return pm;
}

} // namespace

// --- the grid -------------------------------------------------------------------------------

class EmojiBox::Grid : public QWidget {
public:
    explicit Grid(EmojiBox *box)
        : QWidget(box)
        , m_box(box)
    {
        setMouseTracking(true);
        m_hold.setSingleShot(true);
        m_hold.setInterval(kLongPressMs);
        QObject::connect(&m_hold, &QTimer::timeout, this, [this] {
            if (m_pressed >= 0) {
                m_box->showTones(m_pressed);
                // With the press forgotten, the release that ends a long press picks nothing.
                m_pressed = -1;
            }
        });
    }

    // Whole pixels: if there were 8 columns, a width of 325 would give cells of 40 and leave 5
    // pixels at the right that belong to no cell.
    int cell() const { return qMax(1, width() / kColumns); }
    // Rounds up: with 8 columns, 17 emoji need (17 + 7) / 8 = 3 rows, and an empty list needs
    // none.
    int rows() const { return (m_box->m_shown.size() + kColumns - 1) / kColumns; }
    QRect cellRect(int n) const
    {
        const int c = cell();
        return QRect((n % kColumns) * c, (n / kColumns) * c, c, c);
    }
    int at(const QPoint &pos) const
    {
        const int c = cell();
        if (pos.x() < 0 || pos.y() < 0 || pos.x() >= c * kColumns)
            return -1;
        // With cells of 40 and 8 columns, the point (85, 50) is in row 1, column 2, which is emoji
        // 10. Places after the last emoji give -1.
        const int n = (pos.y() / c) * kColumns + pos.x() / c;
        return n < m_box->m_shown.size() ? n : -1;
    }
    void relayout(int viewportHeight)
    {
        // At least the viewport's height, so the background fills it and "No history" is centred
        // in the visible area.
        setFixedHeight(qMax(viewportHeight, rows() * cell()));
        update();
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_box->m_gridBackground);
        if (m_box->showsNoHistory()) {
            p.setPen(QColor(0, 0, 0, qRound(255 * 0.26)));
            p.setFont(QuilFont::make(14));
            p.drawText(rect(), Qt::AlignCenter, lg(QStringLiteral("No history")));
            return;
        }
        const int c = cell();
        // A cell of 50 allows 36 pixels, unless the scaled kEmojiMax is smaller.
        const int size = qMin(qRound(r(kEmojiMax)), qRound(c * 0.72));
        p.setFont(emojiFont(size));
        for (int n = 0; n < m_box->m_shown.size(); ++n) {
            const QRect box = cellRect(n);
            if (!box.intersects(e->rect()))
                continue;
            if (n == m_hover)
                p.fillRect(box, QColor(0, 0, 0, 12));
            p.drawText(box, Qt::AlignCenter, m_box->m_shown.at(n));
            if (!variantsOf(m_box->m_shown.at(n)).isEmpty()) {
                // A small corner mark tells that skin tones are offered.
                p.setPen(Qt::NoPen);
                p.setBrush(QColor(0, 0, 0, 60));
                const QPoint br = box.bottomRight() - QPoint(4, 4);
                p.drawPolygon(QPolygon { br, br - QPoint(5, 0), br - QPoint(0, 5) });
            }
        }
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const int n = at(e->position().toPoint());
        if (n != m_hover) {
            m_hover = n;
            update();
        }
        // Leaving the pressed cell ends the press for good: coming back with the button still held
        // neither picks nor restarts the hold.
        if (m_pressed >= 0 && n != m_pressed) {
            m_hold.stop();
            m_pressed = -1;
        }
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = -1;
        update();
    }
    void mousePressEvent(QMouseEvent *e) override
    {
        const int n = at(e->position().toPoint());
        if (n < 0)
            return;
        if (e->button() == Qt::RightButton) {
            m_box->showTones(n);
            return;
        }
        if (e->button() == Qt::LeftButton) {
            m_pressed = n;
            // The timer runs only for an emoji with variants; for the others a hold of any length
            // still picks on release.
            if (!variantsOf(m_box->m_shown.at(n)).isEmpty())
                m_hold.start();
        }
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        m_hold.stop();
        const int n = at(e->position().toPoint());
        // Press and release must fall on the same emoji. n is tested by itself too, because off
        // the cells both values can be -1 and would match.
        if (e->button() == Qt::LeftButton && n >= 0 && n == m_pressed)
            m_box->pick(m_box->m_shown.at(n));
        m_pressed = -1;
    }

private:
    EmojiBox *m_box;
    QTimer m_hold;
    int m_hover = -1;
    int m_pressed = -1;
};

// --- the category bar -----------------------------------------------------------------------

class EmojiBox::Bar : public QWidget {
public:
    explicit Bar(EmojiBox *box)
        : QWidget(box)
        , m_box(box)
    {
        setFixedHeight(kBarHeight);
        m_slide.setDuration(kTabAnimationMs);
        m_slide.setEasingCurve(QEasingCurve::OutCubic);
        QObject::connect(
            &m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
                m_indicator = v.toReal();
                update();
            });
        // Starts under the box's tab without a slide, so m_tab must be set before the box makes
        // its bar.
        m_indicator = box->m_tab;
    }

    qreal tabWidth() const { return qreal(width()) / qMax(1, m_box->tabCount()); }
    void moveTo(int tab)
    {
        m_slide.stop();
        // The slide starts from where the indicator is now, so a tap during a slide redirects it
        // without a jump.
        m_slide.setStartValue(m_indicator);
        m_slide.setEndValue(qreal(tab));
        m_slide.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.fillRect(rect(), m_box->m_barBackground);
        const qreal w = tabWidth();
        // A tab 24.6 pixels wide gives an icon of 24 - 6 = 18; from a width of 28 on it stays at
        // 22.
        const int icon = qMin(22, int(w) - 6);
        for (int t = 0; t < m_box->tabCount(); ++t) {
            const QColor color = QColor::fromRgba(t == m_box->m_tab ? kSelectedColor : kIdleColor);
            const QPixmap pm = tinted(tabIcons().value(t), color, icon, devicePixelRatioF());
            // Centred in the tab's width and in the height left above the indicator's 3 pixels.
            const QPointF at(t * w + (w - icon) / 2, (height() - 3 - icon) / 2.0);
            p.drawPixmap(at, pm);
        }
        p.fillRect(QRectF(m_indicator * w, height() - 3, w, 3), QColor::fromRgba(kSelectedColor));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // With tabs 40 wide, x = 130 is 3.25 and so tab 3. A release beyond the last tab is
        // dropped by the check below.
        const int t = int(e->position().x() / tabWidth());
        if (t >= 0 && t < m_box->tabCount())
            m_box->setCurrentTab(t);
    }

private:
    EmojiBox *m_box;
    QVariantAnimation m_slide;
    qreal m_indicator = 0;
};

// --- the skin-tone popup ---------------------------------------------------------------------

class EmojiBox::Tones : public QWidget {
public:
    Tones(EmojiBox *box, const QStringList &variants, int cell)
        : QWidget(box, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
        , m_box(box)
        , m_variants(variants)
        , m_cell(cell)
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        // Six variants in cells of 40 give 248 x 54: 4 pixels of margin on each side and the
        // arrow's 6 below.
        setFixedSize(m_cell * variants.size() + 8, m_cell + 8 + kArrow);
    }
    static constexpr int kArrow = 6;
    const QStringList &variants() const { return m_variants; }
    QRect cellRect(int i) const { return QRect(4 + i * m_cell, 4, m_cell, m_cell); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half pixel puts the one-pixel outline on pixel centres, so its straight edges stay
        // sharp under antialiasing.
        const QRectF body(0.5, 0.5, width() - 1, height() - kArrow - 1);
        p.setPen(QColor::fromRgba(0xFFE0E0E0));
        p.setBrush(Qt::white);
        p.drawRoundedRect(body, 6, 6);
        // The grey indicator points at the emoji below.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor::fromRgba(0xFF9E9E9E));
        const qreal cx = width() / 2.0;
        p.drawPolygon(QPolygonF { QPointF(cx - kArrow, height() - kArrow - 1),
            QPointF(cx + kArrow, height() - kArrow - 1), QPointF(cx, height() - 1) });
        p.setFont(emojiFont(qRound(m_cell * 0.7)));
        for (int i = 0; i < m_variants.size(); ++i)
            p.drawText(cellRect(i), Qt::AlignCenter, m_variants.at(i));
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        for (int i = 0; i < m_variants.size(); ++i) {
            if (cellRect(i).contains(e->position().toPoint())) {
                // The text and the box are copied before close(), which sets off this popup's
                // deletion, so nothing of the popup is needed afterwards.
                const QString chosen = m_variants.at(i);
                QPointer<EmojiBox> box = m_box;
                close();
                if (box)
                    box->pick(chosen);
                return;
            }
        }
    }

private:
    EmojiBox *m_box;
    QStringList m_variants;
    int m_cell;
};

// --- the box --------------------------------------------------------------------------------

EmojiBox::EmojiBox(QPlainTextEdit *target, std::function<void()> onSelected,
    const QColor &gridBackground, const QColor &barBackground, std::optional<qreal> height,
    QWidget *parent)
    : QWidget(parent)
    , m_target(target)
    , m_onSelected(std::move(onSelected))
    , m_gridBackground(gridBackground)
    , m_barBackground(barBackground)
{
    // A given height is scaled and fixed, a box without a parent gets a scaled 600, and one with a
    // parent and no height is left to its layout.
    if (height)
        setFixedHeight(ri(*height));
    else if (!parent)
        setFixedHeight(ri(600));
    QVBoxLayout *column = PageFrame::bareColumn(this);
    m_bar = new Bar(this);
    column->addWidget(m_bar);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_grid = new Grid(this);
    m_scroll->setWidget(m_grid);
    QPalette pal = m_scroll->palette();
    pal.setColor(QPalette::Window, m_gridBackground);
    m_scroll->setPalette(pal);
    column->addWidget(m_scroll, 1);
    // Comes last because it lays out the grid, reads the scroll area's viewport and repaints the
    // bar.
    refreshShown();
}

EmojiBox::~EmojiBox()
{
    if (m_tones)
        m_tones->close();
}

void EmojiBox::resizeEvent(QResizeEvent *)
{
    // The cell follows the width, so the grid's height does too once the layout has settled.
    QTimer::singleShot(0, this, [this] { m_grid->relayout(m_scroll->viewport()->height()); });
}

QStringList EmojiBox::recent()
{
    // Text that is not a JSON array yields an empty list, so damaged storage reads as no history.
    // Values that are not strings, empty ones and those past kRecentMax are skipped.
    const QJsonDocument doc = QJsonDocument::fromJson(LocalStorage::getString(kRecentKey).toUtf8());
    QStringList out;
    for (const QJsonValue &v : doc.array()) {
        if (v.isString() && !v.toString().isEmpty() && out.size() < kRecentMax)
            out << v.toString();
    }
    return out;
}

void EmojiBox::remember(const QString &emoji)
{
    QStringList list = recent();
    // Removing first moves a known emoji instead of doubling it: a, b, c with c picked becomes c,
    // a, b. The loop below then trims from the oldest end.
    list.removeAll(emoji);
    list.prepend(emoji);
    while (list.size() > kRecentMax)
        list.removeLast();
    LocalStorage::save(kRecentKey,
        QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact)));
}

void EmojiBox::insertInto(QPlainTextEdit *target, const QString &emoji)
{
    if (!target)
        return;
    // textCursor() returns a copy, so it is set back after the edit to leave the field's cursor
    // behind the emoji. Selected text is replaced by the insertion.
    QTextCursor c = target->textCursor();
    c.insertText(emoji);
    target->setTextCursor(c);
}

int EmojiBox::tabCount() const
{
    return int(EmojiTable::categories().size()) + 1;
}

QString EmojiBox::tabName(int tab) const
{
    return tab == 0 ? QStringLiteral("Recent") : EmojiTable::categories().value(tab - 1).name;
}

void EmojiBox::setCurrentTab(int tab)
{
    if (tab < 0 || tab >= tabCount() || tab == m_tab)
        return;
    // Set before the calls below: refreshShown() chooses the list by m_tab, and the bar's painting
    // colours the icon by it.
    m_tab = tab;
    m_bar->moveTo(tab);
    refreshShown();
    m_scroll->verticalScrollBar()->setValue(0);
}

void EmojiBox::refreshShown()
{
    m_shown.clear();
    if (m_tab == 0) {
        m_shown = recent();
    } else {
        for (const EmojiTable::Emoji &e : EmojiTable::categories().value(m_tab - 1).emoji)
            m_shown << e.text;
    }
    m_grid->relayout(m_scroll->viewport()->height());
    m_bar->update();
}

bool EmojiBox::showsNoHistory() const
{
    return m_tab == 0 && m_shown.isEmpty();
}

QRect EmojiBox::cellRect(int n) const
{
    return m_grid->cellRect(n);
}

QWidget *EmojiBox::grid() const
{
    return m_grid;
}

QWidget *EmojiBox::categoryBar() const
{
    return m_bar;
}

QStringList EmojiBox::variantsOf(const QString &emoji)
{
    const EmojiTable::Emoji *e = EmojiTable::find(emoji);
    if (!e || e->tones.isEmpty())
        return {};
    // The plain emoji leads, so one with five tones gives six entries. An emoji without tones
    // gives an empty list, which callers take to mean that there is no popup.
    return QStringList { e->text } + e->tones;
}

void EmojiBox::showTones(int n)
{
    const QStringList variants = variantsOf(m_shown.value(n));
    if (variants.isEmpty())
        return;
    if (m_tones)
        m_tones->close();
    const QRect cell = m_grid->cellRect(n);
    auto *tones = new Tones(this, variants, cell.width());
    // The popup is centred on the cell and ends at its top: for a cell whose top centre is at
    // (500, 300), a popup of 248 x 54 goes to (376, 246).
    const QPoint above = m_grid->mapToGlobal(QPoint(cell.center().x(), cell.top()));
    tones->move(above.x() - tones->width() / 2, above.y() - tones->height());
    m_tones = tones;
    tones->show();
}

void EmojiBox::pick(const QString &emoji)
{
    insertInto(m_target, emoji);
    remember(emoji);
    // Comes after the last use of emoji, which may refer to an element of m_shown that
    // refreshShown() clears, and after remember(), whose stored list it reads back.
    if (m_tab == 0)
        refreshShown();
    if (m_onSelected)
        m_onSelected();
}
