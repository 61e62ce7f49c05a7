/*
 * Lays out the incoming-call banner as one row: avatar, a column with the peer's name and the kind
 * of call, then refuse and accept buttons. The clicks are passed on as the banner's own signals,
 * so whoever shows it decides what they do and when it closes. The dark rounded panel behind the
 * children is painted by hand.
 */
#include "calls/page/call_incoming.h"
#include "calls/call_types.h"

#include "foundation/lg.h"
#include "shell/components/asset_image.h"
#include "shell/components/dot_spinner.h"
#include "shell/components/quil_avatar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

CallIncoming::CallIncoming(const QVariantMap &user, bool isVideo, QWidget *parent)
    : QWidget(parent)
{
    // Leaves the corners outside the rounded panel see-through; without it they would show a
    // window background when the banner is a window of its own.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedHeight(96);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    row->addWidget(new QuilAvatar(user, 56, this));
    auto *column = new QVBoxLayout();
    const QString name = callPeerName(user);
    auto *nameLabel = new QLabel(this);
    nameLabel->setStyleSheet(QStringLiteral("color:#FFFFFF;font-weight:bold;font-size:16px;"));
    // A name wider than 260 pixels is cut with an ellipsis, so a long one cannot stretch the row
    // and push the buttons out.
    nameLabel->setText(nameLabel->fontMetrics().elidedText(name, Qt::ElideRight, 260));
    auto *kind = new QLabel(
        lg(isVideo ? QStringLiteral("Request video call") : QStringLiteral("Request voice call")),
        this);
    kind->setStyleSheet(QStringLiteral("color:#DDDDDD;font-size:13px;"));
    auto *kindRow = new QHBoxLayout();
    kindRow->setSpacing(4);
    m_logo = new AssetImage(QStringLiteral("assets/images/logo.png"), QSizeF(16, 16), this);
    kindRow->addWidget(m_logo, 0, Qt::AlignVCenter);
    kindRow->addWidget(kind);
    m_spinner = new DotSpinner(QColor(0xDD, 0xDD, 0xDD), 12, 1400, this);
    kindRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    // Takes up the spare width, which keeps the logo, text and spinner together at the left.
    kindRow->addStretch(1);
    column->addWidget(nameLabel);
    column->addLayout(kindRow);
    // The text column is the one item with a stretch factor, so it absorbs extra width and the
    // buttons stay at the right edge.
    row->addLayout(column, 1);
    const auto button = [this](const QString &asset) {
        auto *b = new CallButton(56, CallButton::Look::bare, this);
        b->setIconAsset(asset);
        // Shrinks the button to its 56 by 56 circle, so no label space throws off its vertical
        // centring in the row.
        b->setLabelShown(false);
        return b;
    };
    m_refuse = button(QStringLiteral("assets/images/refuse_call.png"));
    m_accept = button(isVideo ? QStringLiteral("assets/images/accept_video.png")
                              : QStringLiteral("assets/images/accept_voice.png"));
    // The buttons have no text, so assistive tools would otherwise find nothing to call them by.
    m_refuse->setAccessibleName(QStringLiteral("refuse"));
    m_accept->setAccessibleName(QStringLiteral("accept"));
    row->addWidget(m_refuse);
    row->addSpacing(12);
    row->addWidget(m_accept);
    connect(m_refuse, &QPushButton::clicked, this, &CallIncoming::refused);
    connect(m_accept, &QPushButton::clicked, this, &CallIncoming::accepted);
}

void CallIncoming::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by 4 on each side: in the fixed height of 96 the panel is 88 high, and the rim around
    // it stays clear.
    path.addRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 16, 16);
    p.fillPath(path, QColor(20, 22, 28, 225));
}
