/*
 * Shows the balance and the frozen amount from the shared user info on one picture card. The
 * constructor builds the labels empty, refresh fills them from what Global already holds, and
 * loadData then asks for newer data. That answer does not come back to the page directly: refresh
 * runs again when the user info reports a change. Both amounts pass through formatAmount, which
 * accepts whatever type the service sent.
 */
#include "account/work/wallet_page.h"

#include "foundation/app_theme.h"
#include "foundation/detached_task.h"
#include "foundation/global.h"
#include "foundation/lg.h"
#include "foundation/units.h"
#include "foundation/user_action.h"
#include "shell/components/asset_icon.h"
#include "shell/components/painted_box.h"
#include "shell/components/quil_button_widget.h"
#include "shell/page_frame.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The card on the wallet picture.
void paintWalletCard(QPainter &p, const QRectF &box)
{
    QPainterPath path;
    path.addRoundedRect(box, r(20), r(20));
    // Without the clip the picture would cover the corners and the card would look square.
    p.setClipPath(path);
    AssetIcon::paint(p, box, QStringLiteral("assets/images/wallet_bg.png"));
}

// The white tab of "Withdrawal", rounded on its left side.
void paintCashOutFace(QPainter &p, const QRectF &box)
{
    const qreal radius = box.height() / 2;
    QPainterPath path;
    // The shape is widened by one radius so that its right corners fall outside the box, leaving
    // that edge straight. A box of 100 by 40 has radius 20 and is drawn 120 wide, so the right
    // arcs begin just at x = 100.
    path.addRoundedRect(box.adjusted(0, 0, radius, 0), radius, radius);
    p.fillPath(path, Qt::white);
}

QLabel *label(const QString &text, qreal size, bool bold)
{
    auto *l = new QLabel(text);
    // Keeps QLabel from reading a text that looks like markup as rich text.
    l->setTextFormat(Qt::PlainText);
    TextStyle style { size, Qt::white, bold };
    l->setFont(style.font());
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    l->setPalette(pal);
    return l;
}

} // namespace

WalletPage::WalletPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("walletPage"));
    QVBoxLayout *column = PageFrame(this,
        PageFrame::Options()
            .background(AppTheme::current().pageBackground)
            .title(lg(QStringLiteral("My wallet"))))
                              .column;

    auto *card = new PaintedBox(paintWalletCard);
    card->setObjectName(QStringLiteral("walletCard"));
    card->setMinimumHeight(ri(300));
    auto *row = new QHBoxLayout(card);
    // No right margin, so the tab's straight side meets the edge of the card.
    row->setContentsMargins(ri(40), ri(40), 0, ri(40));
    auto *amounts = new QVBoxLayout;
    amounts->setSpacing(ri(10));
    amounts->addWidget(label(lg(QStringLiteral("Available balance")), 26, false));
    m_money = label({}, 56, true);
    m_money->setObjectName(QStringLiteral("walletMoney"));
    amounts->addWidget(m_money);
    amounts->addStretch(1);
    auto *frozenRow = new QHBoxLayout;
    frozenRow->setSpacing(ri(20));
    frozenRow->addWidget(label(lg(QStringLiteral("Unavailable balance")), 24, false));
    m_frozen = label({}, 24, false);
    m_frozen->setObjectName(QStringLiteral("walletFrozen"));
    frozenRow->addWidget(m_frozen);
    frozenRow->addStretch(1);
    amounts->addLayout(frozenRow);
    row->addLayout(amounts, 1);

    // A white tab rounded on its left side; pressing only dims it.
    auto *tab = new PaintedBox(paintCashOutFace);
    tab->setObjectName(QStringLiteral("cashOutFace"));
    auto *tabRow = new QHBoxLayout(tab);
    tabRow->setContentsMargins(ri(24), ri(12), ri(16), ri(12));
    tabRow->setSpacing(ri(6));
    auto *text = new QLabel(lg(QStringLiteral("Withdrawal")));
    text->setFont(TextStyle { 24, QColor(0xFF222222) }.font());
    tabRow->addWidget(text);
    auto *chevron = new QLabel(QStringLiteral("›"));
    chevron->setFont(TextStyle { 30, QColor(0xFF222222) }.font());
    tabRow->addWidget(chevron);
    m_cashOut = new QuilButtonWidget(tab, [] {});
    m_cashOut->setObjectName(QStringLiteral("cashOut"));
    m_cashOut->setHoverHighlight(false);
    row->addWidget(m_cashOut, 0, Qt::AlignVCenter);

    auto *inset = new QVBoxLayout;
    const int pad = ri(Global::pagePadding);
    inset->setContentsMargins(pad, pad, pad, pad);
    inset->addWidget(card);
    inset->addStretch(1);
    column->addLayout(inset, 1);

    // Connected before the load starts, so that its change cannot be missed.
    connect(&Global::userInfo(), &NotifierBase::changed, this, &WalletPage::refresh);
    refresh();
    detached(loadData(), "wallet", "user info");
}

// Static and free of members, so it may finish after the page is gone without any guard.
QCoro::Task<> WalletPage::loadData()
{
    try {
        co_await UserAction::loadInfo();
    } catch (const std::exception &e) {
        qWarning().noquote() << "[wallet] ========加载用户数据出错：" << e.what();
    }
}

QString WalletPage::formatAmount(const QVariant &amount)
{
    double value = 0;
    bool ok = false;
    // A text is trimmed and read in the C locale: " 12.5 " gives 12.5, but "1,234" fails because
    // of its comma and ends as 0. A bool is kept out of the second branch because it would convert
    // to 1 or 0 and show as an amount.
    if (amount.typeId() == QMetaType::QString)
        value = amount.toString().trimmed().toDouble(&ok);
    else if (amount.canConvert<double>() && amount.isValid() && !amount.isNull()
        && amount.typeId() != QMetaType::Bool)
        value = amount.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        value = 0;
    // Rounding to whole cents first lets the sign follow the amount shown: -0.004 becomes minus
    // zero, which is not below 0, and prints as "¥0.00" without a minus. -5 becomes -500 and
    // prints as "-¥5.00".
    const double cents = std::round(value * 100);
    const QLocale zh(QLocale::Chinese, QLocale::China);
    // The sign is taken off here and put before the currency mark below.
    const QString digits = zh.toString(std::fabs(cents) / 100, 'f', 2);
    return (cents < 0 ? QStringLiteral("-¥") : QStringLiteral("¥")) + digits;
}

void WalletPage::refresh()
{
    const QVariantMap info = Global::userInfo().value();
    // A missing key gives an invalid value, which is shown as "¥0.00".
    m_money->setText(formatAmount(info.value(QStringLiteral("money"))));
    m_frozen->setText(formatAmount(info.value(QStringLiteral("frozen"))));
}
