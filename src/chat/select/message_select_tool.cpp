/*
 * Lays out a single centred delete button and paints the bar behind it, with a shadow strip along
 * the top edge. A click goes to ChatMessageController::doDelete(), which asks for confirmation
 * before anything is deleted.
 */
#include "chat/select/message_select_tool.h"

#include "chat/select/chat_message_controller.h"
#include "foundation/app_theme.h"
#include "shell/components/asset_icon.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>

namespace {
constexpr int kIconSize = 24;
}

MessageSelectTool::MessageSelectTool(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("messageSelectTool"));
    const AppTheme &theme = AppTheme::current();
    // At least one pixel: an elevation of 0 gives 1, and 2.6 gives 3. paintEvent() uses the same
    // formula, so the button starts 10 pixels below the strip.
    const int border = qMax(1, qRound(theme.navBarElevation));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, border + 10, 10, 10);
    row->addStretch();
    m_delete = new QToolButton(this);
    m_delete->setObjectName(QStringLiteral("selectDelete"));
    m_delete->setAutoRaise(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setIconSize(QSize(kIconSize, kIconSize));
    // Rendered at 72 by 72 for a 24 pixel icon, which leaves enough pixels for a screen scale of
    // up to 3.
    const QImage glyph = AssetIcon::render(
        QStringLiteral("assets/images/menu_delete.png"), QSize(kIconSize * 3, kIconSize * 3));
    if (!glyph.isNull())
        m_delete->setIcon(QIcon(QPixmap::fromImage(glyph)));
    connect(m_delete, &QToolButton::clicked, this, [] { ChatMessageController().doDelete(); });
    row->addWidget(m_delete);
    row->addStretch();
}

void MessageSelectTool::paintEvent(QPaintEvent *)
{
    const AppTheme &theme = AppTheme::current();
    QPainter p(this);
    p.fillRect(rect(), theme.navBarBackground);
    const int border = qMax(1, qRound(theme.navBarElevation));
    const QColor shadow = theme.navBarShadow.isValid() ? theme.navBarShadow : QColor(Qt::gray);
    p.fillRect(QRect(0, 0, width(), border), shadow);
}
