/*
 * Paints search rows and runs their actions. SearchResultList owns the model and installs a
 * delegate that takes each row's height from its kind alone and reads the full SearchRow from the
 * model, since the item roles carry only the kind and title. Text other than the footer's goes
 * through paintHighlighted(), which colours the keyword and cuts what does not fit. A click goes
 * to tapRow(), which runs the action stored in the row.
 */
#include "contacts/search_result_list.h"

#include "foundation/app_notifier.h"
#include "foundation/app_theme.h"
#include "foundation/units.h"
#include "shell/components/asset_icon.h"
#include "shell/components/avatar_image_loader.h"
#include "shell/components/highlight_label.h"
#include "shell/components/quil_avatar.h"
#include "shell/components/quil_font.h"
#include "shell/components/row_list_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QScrollBar>

namespace {
using Kind = SearchRow::Kind;
constexpr qreal kSideUnits = 30;
constexpr qreal kTitleGap = 16;
constexpr QRgb kFooterGrey = 0xFF9E9E9E;
} // namespace

int SearchResultDelegate::heightOf(SearchRow::Kind kind)
{
    switch (kind) {
    case Kind::caption:
        return 40;
    case Kind::item:
        return 60;
    case Kind::more:
    case Kind::footer:
        return 44;
    }
    // Reached only by a number outside the enum, which the cast in sizeHint() would let through.
    return 44;
}

QSize SearchResultDelegate::sizeHint(
    const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return QSize(
        option.rect.width(), heightOf(Kind(index.data(SearchResultModel::KindRole).toInt())));
}

qreal SearchResultDelegate::paintHighlighted(QPainter &p, const QRectF &box, const QString &text,
    const QString &keyword, const QFont &font, const QColor &color)
{
    const QFontMetricsF fm(font);
    p.setFont(font);
    const QColor accent = AppTheme::current().primary;
    qreal x = box.left();
    for (const HighlightLabel::Segment &s : HighlightLabel::segments(text, keyword)) {
        // In a box 100 wide, segments of 60 and 70 leave the second 40: it is elided to fit, and
        // the loop ends there.
        const qreal room = box.right() - x;
        if (room <= 0)
            break;
        const qreal w = fm.horizontalAdvance(s.text);
        const QString shown = w <= room ? s.text : fm.elidedText(s.text, Qt::ElideRight, room);
        p.setPen(s.highlight ? accent : color);
        p.drawText(QRectF(x, box.top(), room, box.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        // Moves on by the text really drawn, so the returned width is right for elided text too.
        x += fm.horizontalAdvance(shown);
        if (w > room)
            break;
    }
    return x - box.left();
}

void SearchResultDelegate::paint(
    QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is read through rowAt(), so the view must use this model directly; with a proxy in
    // between nothing would be painted.
    const auto *model = qobject_cast<const SearchResultModel *>(index.model());
    if (!model)
        return;
    const SearchRow &row = model->rowAt(index.row());
    const AppTheme &theme = AppTheme::current();
    QPainter &p = *painter;
    const QRectF rect = option.rect;
    const qreal side = r(kSideUnits);
    // Only a row with an action lights up, and hover can switch that off even then, as for the
    // current chat's row.
    const bool lit = row.hover && row.onTap
        && (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken));
    // The view shares one painter among its rows, so font, pen and hints must be put back.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect, lit ? theme.highlight : theme.canvas);
    switch (row.kind) {
    case Kind::caption: {
        paintHighlighted(p, rect.adjusted(side, 0, -side, -1), row.title, QString(),
            QuilFont::fromStyle(theme.bodyMedium), theme.bodyMedium.color);
        p.fillRect(QRectF(rect.left(), rect.bottom(), rect.width(), 1), theme.divider);
        break;
    }
    case Kind::item: {
        const qreal avatar = r(kAvatarUnits);
        const QRectF avatarBox(rect.left() + side, rect.center().y() - avatar / 2, avatar, avatar);
        QuilAvatar::paint(p, avatarBox, row.avatar);
        // The right limit of the text: an arrow takes 16 and a gap of 8, so titles end 24 earlier
        // and are elided sooner.
        qreal right = rect.right() - side;
        if (row.arrow) {
            const QRectF arrow(right - 16, rect.center().y() - 8, 16, 16);
            AssetIcon::paint(p, arrow, QStringLiteral("assets/images/right_arrow.png"));
            right = arrow.left() - 8;
        }
        const qreal left = avatarBox.right() + kTitleGap;
        QFont titleFont = QuilFont::fromStyle(theme.titleMedium);
        QColor titleColor = theme.titleMedium.color;
        if (row.accentTitle) {
            titleFont.setBold(true);
            titleColor = QColor::fromRgba(kAccent);
        }
        const QFont subFont = QuilFont::fromStyle(theme.bodyMedium);
        const qreal titleH = QFontMetricsF(titleFont).height();
        // Includes the gap of 2 above the subtitle. With a title height of 20 and a subtitle font
        // height of 16, subH is 18 and the block 38, so it starts 19 above the centre and the
        // subtitle 22 below the block's top.
        const qreal subH = row.subtitle.isEmpty() ? 0 : QFontMetricsF(subFont).height() + 2;
        const qreal top = rect.center().y() - (titleH + subH) / 2;
        paintHighlighted(p, QRectF(left, top, right - left, titleH), row.title,
            row.highlightTitle ? row.keyword : QString(), titleFont, titleColor);
        if (!row.subtitle.isEmpty())
            paintHighlighted(p, QRectF(left, top + titleH + 2, right - left, subH - 2),
                row.subtitle, row.highlightSubtitle ? row.keyword : QString(), subFont,
                theme.bodyMedium.color);
        const qreal inset = r(kDividerInsetUnits);
        p.fillRect(
            QRectF(rect.left() + inset, rect.bottom(), rect.width() - 2 * inset, 1), theme.divider);
        break;
    }
    case Kind::more: {
        QFont font = QuilFont::fromStyle(theme.titleSmall);
        paintHighlighted(p, rect.adjusted(side, 0, -side, 0), row.title, QString(), font,
            QColor::fromRgba(kAccent));
        break;
    }
    case Kind::footer: {
        const QFont font = QuilFont::fromStyle(theme.bodyMedium);
        p.setFont(font);
        p.setPen(QColor::fromRgba(kFooterGrey));
        p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, row.title);
        break;
    }
    }
    p.restore();
}

SearchResultList::SearchResultList(QWidget *parent)
    : QListView(parent)
    , m_model(new SearchResultModel(this))
{
    setObjectName(QStringLiteral("searchResultList"));
    RowListView::setUp(this);
    setModel(m_model);
    // The view does not own its delegate; the parent deletes it.
    setItemDelegate(new SearchResultDelegate(this));
    verticalScrollBar()->setSingleStep(SearchResultDelegate::heightOf(Kind::item) / 2);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) { tapRow(i.row()); });
    connect(&AvatarImageLoader::instance(), &AvatarImageLoader::finished, this,
        [this](const QString &, bool ok) {
            // Pictures can arrive after the rows were painted. Which rows show this one is not
            // looked up, so the whole viewport is repainted; a failed load brings nothing new to
            // draw.
            if (ok)
                viewport()->update();
        });
}

void SearchResultList::tapRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    // A copy: the action may replace the rows.
    const std::function<void()> tap = m_model->rowAt(row).onTap;
    // Calling an empty function would throw, and rows such as the footer have no action.
    if (tap)
        tap();
}
