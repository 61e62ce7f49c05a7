// Paints the rows of the conversation list (ChatItem): avatar with the group mark, title and
// time, sender prefix, status mark and preview, the badge and the mute bell, on the hover,
// pinned or selected ground. Every row has the same height.
#pragma once

#include <QDateTime>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class ChatItem;

class ChatItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Lengths in design units.
    static constexpr qreal kLeftGap = 30;
    static constexpr qreal kAvatarSize = 160;
    static constexpr qreal kAvatarGap = 20;
    static constexpr qreal kRightGap = 30;
    static constexpr qreal kTopGap = 20;
    static constexpr qreal kLineGap = 6;
    static constexpr qreal kBottomGap = 20;
    static constexpr qreal kTitleTimeGap = 30;
    static constexpr qreal kContentBadgeGap = 30;
    static constexpr qreal kBadgeBellGap = 15;
    static constexpr qreal kPrefixMaxWidth = 200;
    static constexpr qreal kDotSize = 20;
    static constexpr qreal kBellSize = 32;
    static constexpr qreal kGroupMarkSize = 24;
    static constexpr qreal kGroupMarkPadding = 4;
    static constexpr QRgb kPinnedGround = 0xFFF3F3F3;
    static constexpr QRgb kBadgeRed = 0xFFF44336;
    static constexpr QRgb kBadgeGrey = 0xFFBDBDBD;
    static constexpr QRgb kErrorRed = 0xFFF44336;
    static constexpr QRgb kSpinnerGrey = 0xFFBDBDBD;

    explicit ChatItemDelegate(QObject *parent = nullptr);

    // The one row height.
    static int rowHeight();
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // Paints one row into `rect`; `hovered` and `selected` choose the ground.
    static void paintRow(QPainter &p, const QRectF &rect, const QVariantMap &chat,
        const ChatItem &item, bool hovered, bool selected, int spinnerPhase);

    // The chat keys shown by open chat pages: their rows show the selected look.
    void setOpenChats(QSet<QString> chatKeys) { m_openChats = std::move(chatKeys); }
    bool isSelected(const QVariantMap &chat) const;
    // The clock the row times are worked out against (tests pin it); the current time when
    // unset.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Told whenever a row with a sending spinner was painted, so the list keeps it turning.
    void setOnSpinnerPainted(std::function<void()> f) { m_onSpinner = std::move(f); }
    void setSpinnerPhase(int phase) { m_spinnerPhase = phase; }

private:
    QSet<QString> m_openChats;
    std::function<QDateTime()> m_clock;
    std::function<void()> m_onSpinner;
    int m_spinnerPhase = 0;
};
