// Paints a whole message row from its cached RowLayout: the time separator, the sender's avatar
// and name, the frame and the content registered for the type, the delivery mark, the unread
// dot and the check box of select mode; row 0 is the history footer.
#pragma once

#include "chat/message_list/row_layout.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <functional>

class RowStateStore;
class BubbleHost;

class MessageDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr QRgb kTickGreen = 0xFF2AAE67;
    static constexpr QRgb kTickRing = 0xFFBDBDBD;

    struct Environment {
        std::function<int()> width;
        std::function<bool()> selectMode;
        std::function<bool(const QVariantMap &)> ticked;
        std::function<bool()> showNames;
        std::function<int()> animationMs;
        RowStateStore *state = nullptr;
        BubbleHost *host = nullptr;
    };

    explicit MessageDelegate(Environment env, QObject *parent = nullptr);

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

    // The row's layout, made when missing or stale.
    const RowLayout &layoutOf(const QModelIndex &index) const;
    void forget(const QString &uuid) { m_cache.remove(uuid); }
    void clear() { m_cache.clear(); }
    int cachedRows() const { return int(m_cache.size()); }

    // The sender shown beside a received message, and the user beside an own one.
    static QVariantMap avatarInfoOf(const QVariantMap &message);
    // The avatar of `user`, from a cached picture of it.
    static void paintAvatar(QPainter &p, const QRect &rect, const QVariantMap &user);
    // An own file's upload while it is sending: `send` over `total` of its content, 0 when
    // either is missing or the total is 0.
    static double uploadProgress(const QVariantMap &message);
    static void paintUploadBar(QPainter &p, const QRect &content, double progress);
    // What the separator of a row shows.
    static QString separatorText(const QVariantMap &message);

    // The clock the separators are formatted against (tests pin it); now when unset.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

private:
    void paintFooter(QPainter &p, const QRect &rect, const QModelIndex &index) const;

    Environment m_env;
    mutable QHash<QString, RowLayout> m_cache;
    mutable RowLayout m_footer;
    std::function<QDateTime()> m_clock;
};
