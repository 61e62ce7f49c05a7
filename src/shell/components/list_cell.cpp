/*
 * Builds the whole row once, in the constructor: an optional top line, a HoverBg around the
 * content, and an optional bottom line or gap, stacked in one column. The content runs from the
 * leading view through title and subtitle to the trailing view and arrow. Theme colours are read
 * at that moment, and taps reach the caller's onTap through the HoverBg.
 */
#include "shell/components/list_cell.h"

#include "foundation/units.h"
#include "shell/components/asset_image.h"
#include "shell/components/highlight_label.h"
#include "shell/components/hover_bg.h"
#include "shell/components/quil_font.h"
#include "shell/page_frame.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

ListCell::ListCell(const QString &title, QWidget *parent)
    : ListCell(title, Options {}, parent)
{
}

// Views passed in the options are reparented by the layouts, so the cell owns them and they cannot
// be shared between cells.
ListCell::ListCell(const QString &title, const Options &options, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_options(options)
{
    const AppTheme &theme = AppTheme::current();
    QVBoxLayout *column = PageFrame::bareColumn(this);
    if (m_options.topLineWidget)
        column->addWidget(m_options.topLineWidget);

    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    const QMarginsF pad = m_options.padding.value_or(QMarginsF(30, 10, 30, 10));
    row->setContentsMargins(ri(pad.left()), ri(pad.top()), ri(pad.right()), ri(pad.bottom()));
    row->setSpacing(0);

    if (m_options.icon)
        m_leading = m_options.icon;
    else if (!m_options.iconPath.isEmpty())
        m_leading = new AssetImage(
            m_options.iconPath, QSizeF(r(m_options.iconSize), r(m_options.iconSize)));
    if (m_leading) {
        row->addWidget(m_leading, 0, Qt::AlignVCenter);
        row->addSpacing(kTitleGap);
    }

    TextStyle style = m_options.style.value_or(theme.titleMedium);
    // titleColor overrides the colour even of a style the caller passed in.
    if (m_options.titleColor)
        style.color = *m_options.titleColor;
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    m_titleLabel = new HighlightLabel(
        m_title, m_options.keyword, QuilFont::fromStyle(style), style.color, theme.primary);
    texts->addWidget(m_titleLabel);
    if (m_options.subtitle)
        texts->addWidget(m_options.subtitle);
    row->addLayout(texts, 1);

    if (m_options.trailing || m_options.goNext) {
        if (m_options.trailing)
            row->addWidget(m_options.trailing, 0, Qt::AlignVCenter);
        // Added even without an arrow, so a lone trailing view keeps this gap on its right.
        row->addSpacing(ri(5));
        if (m_options.goNext) {
            m_arrow = new AssetImage(
                QStringLiteral("assets/images/right_arrow.png"), QSizeF(r(28), r(28)));
            row->addWidget(m_arrow, 0, Qt::AlignVCenter);
        }
    }
    // A minimum in plain pixels, not scaled by ri: 44, or 60 with a subtitle. Taller content can
    // still stretch the row.
    content->setMinimumHeight(m_options.subtitle ? kRowHeightWithSubtitle : kRowHeight);

    // A long press never counts as a tap; without hover the row stays on the canvas colour.
    auto onTap = m_options.onTap;
    // The wrapper is needed because calling an empty std::function throws.
    m_row = new HoverBg(content, [onTap] {
        if (onTap)
            onTap();
    });
    m_row->setOnLongPress([] {});
    if (!m_options.enableHover)
        m_row->setHighlightColor(theme.canvas);
    if (!m_options.onTap)
        m_row->setCursor(Qt::ArrowCursor);
    column->addWidget(m_row);

    // A bottom widget wins over bottomLineHeight; bottomSpace() then stays null.
    if (m_options.bottomLineWidget) {
        column->addWidget(m_options.bottomLineWidget);
    } else if (m_options.bottomLineHeight) {
        m_bottomSpace = new QWidget;
        m_bottomSpace->setFixedHeight(ri(*m_options.bottomLineHeight));
        column->addWidget(m_bottomSpace);
    }
}
